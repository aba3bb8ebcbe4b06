#include "uninstaller/command_line.h"

#include "steps/product_identity.h"
#include "tool/strings.h"

namespace uninstaller
{

using steps::uninstallerFileName;
using tool::toLowerCopy;

UninstallCommandLine readUninstallCommandLine(const std::vector<std::wstring>& arguments)
{
    UninstallCommandLine line;
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const std::wstring lower = toLowerCopy(arguments[i]);
        if (lower == L"/s" || lower == L"/silent" || lower == L"/verysilent")
            line.unattended = true;
        else if (lower == L"/?")
            line.help = true;
        // Nothing to do: no restart is ever asked for.
        else if (lower == L"/norestart")
            continue;
        else if (line.refused.empty())
            line.refused = arguments[i].empty() ? L"\"\"" : arguments[i];
    }
    return line;
}

std::wstring uninstallCommandLineHelp()
{
    return std::wstring(uninstallerFileName)
        + L" [/S] [/?]\n"
          L"\n"
          L"/S\t无人值守卸载，不显示窗口（也可写作 /SILENT、/VERYSILENT）\n"
          L"/NORESTART\t不重启（卸载从不要求重启）\n"
          L"/?\t显示本说明\n"
          L"\n"
          L"无人值守卸载的退出码：\n"
          L"0\t卸载成功（您修改或添加的文件保留）\n"
          L"1603\t有文件或记录未能删除，再次运行可继续\n"
          L"1605\t此目录中没有安装记录\n"
          L"1610\t安装记录已损坏\n"
          L"1618\t另一个安装或卸载程序正在运行\n"
          L"267\t安装目录不安全\n"
          L"1639\t参数无效（未做任何操作）";
}

}  // namespace uninstaller
