#include "tests/support/shortcut_places.h"

#include "platform/unique_resource.h"

#include <shlobj.h>

namespace testsupport
{

std::wstring programsFolder()
{
    PWSTR path = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &path);
    const platform::UniqueCoTaskMemory owned(path);
    return path != nullptr ? path : L"";
}

std::wstring desktopLink()
{
    wchar_t desktop[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE);
    return std::wstring(desktop) + L"\\Plovix.lnk";
}

std::wstring startMenuLink()
{
    return programsFolder() + L"\\Tavrenco\\Plovix\\Plovix.lnk";
}

std::wstring allUsersProgramsFolder()
{
    PWSTR path = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_CommonPrograms, 0, nullptr, &path);
    const platform::UniqueCoTaskMemory owned(path);
    return path != nullptr ? path : L"";
}

std::wstring allUsersDesktopLink()
{
    wchar_t desktop[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE);
    return std::wstring(desktop) + L"\\Plovix.lnk";
}

std::wstring allUsersStartMenuLink()
{
    return allUsersProgramsFolder() + L"\\Tavrenco\\Plovix\\Plovix.lnk";
}

}  // namespace testsupport
