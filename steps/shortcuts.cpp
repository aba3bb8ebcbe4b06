#include "steps/shortcuts.h"

#include "platform/com_initialisation.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/product.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"

#include <shobjidl.h>

namespace steps
{

using tool::AsDesktopUser;
using tool::deleteEmptyFolder;
using tool::deleteFileOrLink;
using tool::ensureDirectory;
using tool::EntryRemoval;
using tool::fileExists;
using tool::folderOf;

namespace
{

constexpr const wchar_t* linkName = productNameText;
constexpr const wchar_t* linkDescription = productNameText;
constexpr const wchar_t* startMenuFolders = productFolders;

HRESULT saveShellLink(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath,
                      const std::wstring& description, const std::wstring& workingDirectory,
                      const std::wstring& iconPath)
{
    platform::UniqueComPtr<IShellLinkW> link;
    HRESULT result = platform::win32().CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                        reinterpret_cast<void**>(link.put()));
    if (FAILED(result))
        return result;

    link.get()->SetPath(target.c_str());
    link.get()->SetArguments(arguments.c_str());
    if (!description.empty())
        link.get()->SetDescription(description.c_str());
    if (!workingDirectory.empty())
        link.get()->SetWorkingDirectory(workingDirectory.c_str());
    if (!iconPath.empty())
        link.get()->SetIconLocation(iconPath.c_str(), 0);

    platform::UniqueComPtr<IPersistFile> file;
    result = link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()));
    if (FAILED(result))
        return result;
    return file.get()->Save(linkPath.c_str(), TRUE);
}

HRESULT createLauncherLink(const std::wstring& folder, const std::wstring& installDirectory)
{
    const std::wstring launcher = launcherPath(installDirectory);
    return createShellLink(launcher, L"", folder + L"\\" + linkName + L".lnk", linkDescription, installDirectory,
                           launcher);
}

}  // namespace

HRESULT createShellLink(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath,
                        const std::wstring& description, const std::wstring& workingDirectory,
                        const std::wstring& iconPath)
{
    // Declared first, so it uninitialises after every interface is released.
    const platform::ComInitialisation com;
    if (target.empty() || linkPath.empty())
        return com.getResult();
    return saveShellLink(target, arguments, linkPath, description, workingDirectory, iconPath);
}

namespace
{

// The folder the link of `place` goes into, looked up for the desktop user,
// or the all-users one without a desktop user; which only administrators
// can change. The lookup's result, ERROR_NO_TOKEN as an HRESULT when the
// desktop user's token could not be taken on.
HRESULT linkFolder(ShortcutPlace place, const AsDesktopUser& asUser, std::wstring& folder)
{
    if (!asUser.isReady() && !asUser.isWithoutUser())
        return HRESULT_FROM_WIN32(ERROR_NO_TOKEN);
    if (place == ShortcutPlace::desktop)
    {
        const int csidl = asUser.isReady() ? CSIDL_DESKTOP : CSIDL_COMMON_DESKTOPDIRECTORY;
        wchar_t desktop[MAX_PATH] = {};
        const HRESULT found
            = platform::win32().SHGetFolderPathW(nullptr, csidl, asUser.token(), SHGFP_TYPE_CURRENT, desktop);
        if (SUCCEEDED(found))
            folder = desktop;
        return found;
    }
    const KNOWNFOLDERID& known = asUser.isReady() ? FOLDERID_Programs : FOLDERID_CommonPrograms;
    PWSTR programs = nullptr;
    const HRESULT found = platform::win32().SHGetKnownFolderPath(known, 0, asUser.token(), &programs);
    const platform::UniqueCoTaskMemory owner(programs);
    if (SUCCEEDED(found))
        folder = std::wstring(programs) + L"\\" + startMenuFolders;
    return found;
}

}  // namespace

// Both links go into the desktop user's profile, which that user can
// redirect: the folders are looked up for that user and written as that
// user.
HRESULT createShortcut(ShortcutPlace place, const std::wstring& installDirectory)
{
    const AsDesktopUser asUser;
    std::wstring folder;
    if (const HRESULT found = linkFolder(place, asUser, folder); FAILED(found))
        return found;
    if (place == ShortcutPlace::startMenu)
        ensureDirectory(folder);
    return createLauncherLink(folder, installDirectory);
}

HRESULT createDesktopShortcut(const std::wstring& installDirectory)
{
    return createShortcut(ShortcutPlace::desktop, installDirectory);
}

HRESULT createStartMenuShortcut(const std::wstring& installDirectory)
{
    return createShortcut(ShortcutPlace::startMenu, installDirectory);
}

std::wstring shortcutPath(ShortcutPlace place)
{
    const AsDesktopUser asUser;
    std::wstring folder;
    if (FAILED(linkFolder(place, asUser, folder)))
        return {};
    return folder + L"\\" + linkName + L".lnk";
}

bool shortcutExists(const std::wstring& path)
{
    const AsDesktopUser asUser;
    return (asUser.isReady() || asUser.isWithoutUser()) && fileExists(path);
}

namespace
{

bool removeLinksIn(const std::wstring& desktop, const std::wstring& programs)
{
    const std::wstring link = std::wstring(L"\\") + linkName + L".lnk";
    bool complete = desktop.empty() || deleteFileOrLink(desktop + link) != EntryRemoval::refused;
    if (programs.empty())
        return complete;
    const std::wstring folder = programs + L"\\" + startMenuFolders;
    complete = deleteFileOrLink(folder + link) != EntryRemoval::refused && complete;
    for (std::wstring made = folder; made.size() > programs.size(); made = folderOf(made))
        if (deleteEmptyFolder(made) != EntryRemoval::removed)
            break;
    return complete;
}

std::wstring programsFolder(const KNOWNFOLDERID& id, HANDLE token)
{
    PWSTR programs = nullptr;
    const HRESULT found = platform::win32().SHGetKnownFolderPath(id, 0, token, &programs);
    const platform::UniqueCoTaskMemory owner(programs);
    return SUCCEEDED(found) ? std::wstring(programs) : std::wstring();
}

std::wstring desktopFolder(int csidl, HANDLE token)
{
    wchar_t desktop[MAX_PATH] = {};
    return SUCCEEDED(platform::win32().SHGetFolderPathW(nullptr, csidl, token, SHGFP_TYPE_CURRENT, desktop))
        ? std::wstring(desktop)
        : std::wstring();
}

}  // namespace

bool removeShortcuts()
{
    bool complete = true;
    {
        const AsDesktopUser asUser;
        if (asUser.isReady())
            complete = removeLinksIn(desktopFolder(CSIDL_DESKTOP, asUser.token()),
                                     programsFolder(FOLDERID_Programs, asUser.token()));
        else if (!asUser.isWithoutUser())
            complete = false;
    }
    return removeLinksIn(desktopFolder(CSIDL_COMMON_DESKTOPDIRECTORY, nullptr),
                         programsFolder(FOLDERID_CommonPrograms, nullptr))
        && complete;
}

}  // namespace steps
