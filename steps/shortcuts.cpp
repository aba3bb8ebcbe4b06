#include "steps/shortcuts.h"

#include "platform/com_initialisation.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/product.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"

#include <shobjidl.h>

namespace
{

constexpr wchar_t linkName[] = L"Plovix";
constexpr wchar_t linkDescription[] = L"Plovix";
constexpr wchar_t startMenuFolders[] = L"Tavrenco\\Plovix";

HRESULT saveShellLink(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath,
                      const std::wstring& description, const std::wstring& workingDirectory,
                      const std::wstring& iconPath)
{
    platform::UniqueComPtr<IShellLinkW> link;
    HRESULT result = platform::win32().CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                        IID_IShellLinkW, reinterpret_cast<void**>(link.put()));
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
    return createShellLink(launcher, L"", folder + L"\\" + linkName + L".lnk", linkDescription, installDirectory, launcher);
}

} // namespace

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

// Both links go into the desktop user's profile, which that user can
// redirect: the folders are looked up for that user and written as that
// user. Without a desktop user they go to the all-users folders, which only
// administrators can change.
HRESULT createDesktopShortcut(const std::wstring& installDirectory)
{
    const AsDesktopUser asUser;
    if (!asUser.isReady() && !asUser.isWithoutUser())
        return HRESULT_FROM_WIN32(ERROR_NO_TOKEN);
    const int folder = asUser.isReady() ? CSIDL_DESKTOP : CSIDL_COMMON_DESKTOPDIRECTORY;
    wchar_t desktop[MAX_PATH] = {};
    const HRESULT found = platform::win32().SHGetFolderPathW(nullptr, folder, asUser.token(), SHGFP_TYPE_CURRENT, desktop);
    if (FAILED(found))
        return found;
    return createLauncherLink(desktop, installDirectory);
}

HRESULT createStartMenuShortcut(const std::wstring& installDirectory)
{
    const AsDesktopUser asUser;
    if (!asUser.isReady() && !asUser.isWithoutUser())
        return HRESULT_FROM_WIN32(ERROR_NO_TOKEN);
    const KNOWNFOLDERID& folder = asUser.isReady() ? FOLDERID_Programs : FOLDERID_CommonPrograms;
    PWSTR programs = nullptr;
    const HRESULT found = platform::win32().SHGetKnownFolderPath(folder, 0, asUser.token(), &programs);
    const platform::UniqueCoTaskMemory owner(programs);
    if (FAILED(found))
        return found;

    const std::wstring linkFolder = std::wstring(programs) + L"\\" + startMenuFolders;
    ensureDirectory(linkFolder);
    return createLauncherLink(linkFolder, installDirectory);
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

} // namespace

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
