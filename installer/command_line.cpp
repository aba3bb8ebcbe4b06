#include "installer/command_line.h"

#include "tool/strings.h"

namespace
{

// "/dir=<value>" in any case: true with the value when the argument is that
// switch.
bool valueSwitch(const std::wstring& argument, const std::wstring& lowerName, std::wstring& value)
{
    const std::wstring prefix = lowerName + L"=";
    if (argument.size() < prefix.size() || toLowerCopy(argument.substr(0, prefix.size())) != prefix)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

// A value switch given twice or with nothing after its '=' is malformed.
bool takeValue(std::optional<std::wstring>& slot, const std::wstring& value)
{
    if (slot.has_value() || value.empty())
        return false;
    slot = value;
    return true;
}

} // namespace

CommandLine readCommandLine(const std::vector<std::wstring>& arguments)
{
    CommandLine line;
    line.update = arguments.size() >= 2 && arguments[1] == L"update";
    for (size_t i = line.update ? 2 : 1; i < arguments.size(); ++i)
    {
        const std::wstring& argument = arguments[i];
        const std::wstring lower = toLowerCopy(argument);
        std::wstring value;
        bool understood = true;
        if (lower == L"/s" || lower == L"/silent" || lower == L"/verysilent")
            line.unattended = true;
        else if (lower == L"/?")
            line.help = true;
        else if (valueSwitch(argument, L"/dir", value))
            understood = takeValue(line.directory, value);
        else if (valueSwitch(argument, L"/log", value))
            understood = takeValue(line.logFile, value);
        else
            understood = false;
        if (!understood && line.refused.empty())
            line.refused = argument.empty() ? L"\"\"" : argument;
    }
    return line;
}

std::wstring commandLineHelp()
{
    return L"installer.exe [update] [/S] [/DIR=<目录>] [/LOG=<文件>] [/?]\n"
           L"\n"
           L"update\t更新到上次安装的目录（须为第一个参数）\n"
           L"/S\t无人值守安装，不显示窗口（也可写作 /SILENT、/VERYSILENT）\n"
           L"/DIR=<目录>\t安装目录，含空格时加引号\n"
           L"/LOG=<文件>\t日志文件\n"
           L"/?\t显示本说明\n"
           L"\n"
           L"无人值守安装的退出码：\n"
           L"0\t安装成功\n"
           L"1618\t另一个安装程序正在运行\n"
           L"1620\t安装包损坏\n"
           L"1622\t无法打开日志文件（未做任何操作）\n"
           L"1603\t复制文件失败或其他错误\n"
           L"112\t磁盘空间不足\n"
           L"267\t目录无效\n"
           L"1639\t参数无效（未做任何操作）";
}
