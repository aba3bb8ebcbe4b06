#include "installer/command_line.h"

#include "tool/strings.h"

namespace installer
{

using tool::toLowerCopy;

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

bool isOneOf(const std::wstring& lower, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names)
        if (lower == name)
            return true;
    return false;
}

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::wstring>& arguments)
{
    CommandLine line;
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const std::wstring& argument = arguments[i];
        const std::wstring lower = toLowerCopy(argument);
        std::wstring value;
        bool understood = true;
        // The silent switches of the common installer kinds and of the
        // system's own installer: a tool that passes any of them waits for
        // an exit code, not a window.
        if (isOneOf(lower, {L"/s", L"/silent", L"/verysilent", L"/quiet", L"/qn", L"--silent", L"-s"}))
            line.unattended = true;
        // The product's updater passes it spelt so; another spelling is no mode.
        else if (argument == L"update")
            line.update = true;
        else if (lower == L"/?")
            line.help = true;
        else if (lower == L"/allowdowngrade")
            line.allowDowngrade = true;
        else if (lower == L"/noicons")
            line.withoutShortcuts = true;
        // No restart is ever needed, no message box is shown unattended,
        // nothing can be cancelled there, and the product is never started
        // unattended.
        else if (isOneOf(lower, {L"/norestart", L"/suppressmsgboxes", L"/sp-", L"/nocancel", L"/norun"}))
            continue;
        else if (valueSwitch(argument, L"/dir", value) || valueSwitch(argument, L"/d", value))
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

TrailingDirectory splitTrailingDirectory(const std::wstring& commandLine)
{
    // The program's path, as the system splits it: quoted to its closing
    // quote, else to the first blank; no backslash rule applies to it.
    size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == L'"')
    {
        i = commandLine.find(L'"', 1);
        i = i == std::wstring::npos ? commandLine.size() : i + 1;
    }
    while (i < commandLine.size() && !isBlank(commandLine[i]))
        ++i;
    // After it, a quote preceded by an even number of backslashes opens or
    // closes a quoted part, as the system reads one.
    bool quoted = false;
    size_t backslashes = 0;
    for (; i < commandLine.size(); ++i)
    {
        const wchar_t c = commandLine[i];
        if (c == L'"' && backslashes % 2 == 0)
            quoted = !quoted;
        backslashes = c == L'\\' ? backslashes + 1 : 0;
        if (quoted || !isBlank(c) || toLowerCopy(commandLine.substr(i + 1, 3)) != L"/d=")
            continue;
        std::wstring directory = commandLine.substr(i + 4);
        while (!directory.empty() && isBlank(directory.back()))
            directory.pop_back();
        return {commandLine.substr(0, i), directory};
    }
    return {commandLine, std::nullopt};
}

std::wstring commandLineHelp()
{
    return L"installer.exe [update] [/S] [/DIR=<目录>] [/LOG=<文件>] [/NOICONS] [/ALLOWDOWNGRADE] [/?]\n"
           L"\n"
           L"update\t更新到上次安装的目录\n"
           L"/S\t无人值守安装，不显示窗口（也可写作 /SILENT、/VERYSILENT、/quiet、/qn、--silent、-s）\n"
           L"/DIR=<目录>\t安装目录，含空格时加引号\n"
           L"/D=<目录>\t同 /DIR=，须为最后一个参数，不加引号\n"
           L"/LOG=<文件>\t日志文件\n"
           L"/NOICONS\t不创建快捷方式\n"
           L"/ALLOWDOWNGRADE\t允许安装比已安装版本更旧的版本\n"
           L"/NORESTART、/SUPPRESSMSGBOXES、/SP-、/NOCANCEL、/NORUN\t接受，无需任何操作\n"
           L"/?\t显示本说明\n"
           L"\n"
           L"无人值守安装的退出码：\n"
           L"0\t安装成功\n"
           L"1618\t另一个安装程序正在运行\n"
           L"1620\t安装包损坏\n"
           L"1622\t无法打开日志文件（未做任何操作）\n"
           L"1638\t已安装更新的版本（未做任何操作）\n"
           L"1603\t复制文件失败或其他错误\n"
           L"112\t磁盘空间不足\n"
           L"267\t目录无效\n"
           L"1639\t参数无效（未做任何操作）";
}

}  // namespace installer
