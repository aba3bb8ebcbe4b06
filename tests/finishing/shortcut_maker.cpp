// For check_links.sh: makes both shortcuts for the install directory given as
// the only argument and prints the two link paths, desktop first.
#include "platform/unique_resource.h"
#include "steps/shortcuts.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"

#include <shlobj.h>

#include <cstdio>
#include <string>

using steps::createDesktopShortcut;
using steps::createStartMenuShortcut;
using tool::duplicateShellToken;
using tool::holdDesktopUserToken;

int main()
{
    int count = 0;
    const platform::UniqueLocalMemory memory(::CommandLineToArgvW(::GetCommandLineW(), &count));
    const auto* arguments = static_cast<wchar_t**>(memory.get());
    if (arguments == nullptr || count != 2)
        return 2;
    const std::wstring directory = arguments[1];

    // As the installer holds it from its start: the links are the desktop
    // user's.
    holdDesktopUserToken(duplicateShellToken());
    createDesktopShortcut(directory);
    createStartMenuShortcut(directory);

    wchar_t desktop[MAX_PATH] = {};
    PWSTR programs = nullptr;
    if (!::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE)
        || FAILED(::SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs)))
        return 1;
    std::printf("%ls\\Plovix.lnk\n%ls\\Tavrenco\\Plovix\\Plovix.lnk\n", desktop, programs);
    ::CoTaskMemFree(programs);
    return 0;
}
