#include "steps/installation_removal.h"

#include "platform/reg_key.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/registry.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"
#include "tool/strings.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <utility>

namespace steps
{

using tool::AsDesktopUser;
using tool::deleteEmptyFolder;
using tool::deleteFileOrLink;
using tool::deleteUnchangedFile;
using tool::EntryRemoval;
using tool::folderOf;
using tool::HeldDirectory;
using tool::InstallRecord;
using tool::isDesktopUser;
using tool::localAppDataPath;
using tool::splitString;

namespace
{

using Reason = LeftInPlace::Reason;

// A path below a folder: no drive, no root, no step up, no empty part.
bool isRelativeInside(const std::wstring& path)
{
    if (path.empty() || path.find_first_of(L"/:") != std::wstring::npos)
        return false;
    for (const std::wstring& part : splitString(path, L'\\', false))
        if (part.empty() || part == L"." || part == L"..")
            return false;
    return true;
}

bool isBelow(const std::wstring& path, const std::wstring& folder)
{
    return !folder.empty() && path.size() > folder.size() + 1 && path[folder.size()] == L'\\'
        && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0
        && isRelativeInside(path.substr(folder.size() + 1));
}

bool isBelowAny(const std::wstring& path, const std::vector<std::wstring>& folders)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& folder) { return isBelow(path, folder); });
}

bool endsWithLink(const std::wstring& path)
{
    return path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lnk") == 0;
}

std::wstring withoutTrailingBackslash(std::wstring folder)
{
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

std::wstring csidlFolder(int csidl, HANDLE token)
{
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(platform::win32().SHGetFolderPathW(nullptr, csidl, token, SHGFP_TYPE_CURRENT, buffer)))
        return {};
    return withoutTrailingBackslash(buffer);
}

std::wstring knownFolder(const KNOWNFOLDERID& id, HANDLE token)
{
    PWSTR path = nullptr;
    const HRESULT found = platform::win32().SHGetKnownFolderPath(id, 0, token, &path);
    const platform::UniqueCoTaskMemory owner(path);
    return SUCCEEDED(found) ? withoutTrailingBackslash(path) : std::wstring();
}

// The TEMP of the token's user, as that user's programs see it.
std::wstring userTemp(HANDLE token)
{
    wchar_t buffer[MAX_PATH] = {};
    if (!platform::win32().ExpandEnvironmentStringsForUserW(token, L"%TEMP%", buffer, MAX_PATH - 1))
        return {};
    const std::wstring temp = buffer;
    return temp.find(L'%') == std::wstring::npos ? withoutTrailingBackslash(temp) : std::wstring();
}

// The folders a user's shortcuts and per-user files may lie in; what the
// installation made between them and the entry goes once empty.
struct Places
{
    std::vector<std::wstring> shortcuts;
    std::vector<std::wstring> data;
};

// Looked up as the desktop user, inside its scope.
Places desktopUserPlaces(const AsDesktopUser& asUser)
{
    const HANDLE token = asUser.token();
    return {{csidlFolder(CSIDL_DESKTOPDIRECTORY, token), knownFolder(FOLDERID_Programs, token)},
            {withoutTrailingBackslash(localAppDataPath()), userTemp(token)}};
}

Places allUsersPlaces()
{
    return {{csidlFolder(CSIDL_COMMON_DESKTOPDIRECTORY, nullptr), knownFolder(FOLDERID_CommonPrograms, nullptr)}, {}};
}

// From the entry's folder up, each folder it leaves empty, up to (not
// including) the place it lies in.
void removeEmptyFoldersAbove(const std::wstring& entry, const std::vector<std::wstring>& places)
{
    for (std::wstring folder = folderOf(entry); isBelowAny(folder, places); folder = folderOf(folder))
        if (deleteEmptyFolder(folder) != EntryRemoval::removed)
            return;
}

template <typename Entry>
std::vector<Entry> deepestFirst(std::vector<Entry> entries, std::wstring Entry::*path)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return (a.*path).size() > (b.*path).size(); });
    return entries;
}

std::vector<std::wstring> deepestFirst(std::vector<std::wstring> folders)
{
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    return folders;
}

class RecordRemoval
{
public:
    RecordRemoval(const std::wstring& directory, const HeldDirectory& held, const InstallRecord& record,
                  const RemovalProgress& progress)
        : directory(withoutTrailingBackslash(directory)), held(held), record(record), progress(progress),
          total(record.files.size() + record.userFiles.size() + record.folders.size() + record.values.size()
                + record.keys.size() + record.shortcuts.size())
    {
    }

    std::vector<LeftInPlace> run()
    {
        removeFiles();
        removeFolders();
        removeUserFiles();
        removeValues();
        removeKeys();
        removeShortcuts();
        return std::move(left);
    }

private:
    void removeFiles()
    {
        for (const InstallRecord::File& file : record.files)
        {
            const std::wstring entry = L"file " + file.path;
            if (!isRelativeInside(file.path))
                leave(entry, Reason::outside);
            else if (!held.isHeld())
                leave(entry, Reason::refused);
            else
                note(entry, deleteUnchangedFile(directory + L'\\' + file.path, file.size, file.crc));
            advance();
        }
    }

    void removeFolders()
    {
        for (const std::wstring& folder : deepestFirst(record.folders))
        {
            const std::wstring entry = L"folder " + folder;
            if (!isRelativeInside(folder))
                leave(entry, Reason::outside);
            else if (!held.isHeld())
                leave(entry, Reason::refused);
            else
                note(entry, deleteEmptyFolder(directory + L'\\' + folder));
            advance();
        }
    }

    void removeUserFiles()
    {
        for (const InstallRecord::UserFile& file : record.userFiles)
        {
            asOwner(L"userfile " + file.path, file.user, [&](const Places& places) {
                if (!isBelowAny(file.path, places.data))
                    return false;
                const EntryRemoval result = deleteUnchangedFile(file.path, file.size, file.crc);
                if (result == EntryRemoval::removed)
                    removeEmptyFoldersAbove(file.path, places.data);
                note(L"userfile " + file.path, result);
                return true;
            });
            advance();
        }
    }

    void removeShortcuts()
    {
        for (const InstallRecord::Shortcut& shortcut : record.shortcuts)
        {
            asOwner(L"shortcut " + shortcut.path, shortcut.user, [&](const Places& places) {
                if (!endsWithLink(shortcut.path) || !isBelowAny(shortcut.path, places.shortcuts))
                    return false;
                const EntryRemoval result = deleteFileOrLink(shortcut.path);
                if (result == EntryRemoval::removed)
                    removeEmptyFoldersAbove(shortcut.path, places.shortcuts);
                note(L"shortcut " + shortcut.path, result);
                return true;
            });
            advance();
        }
    }

    void removeValues()
    {
        for (const InstallRecord::Value& value : record.values)
        {
            inRoot(L"value " + value.root + L" " + value.key + L"\\" + value.name, value.root, value.user,
                   [&](HKEY root) { return deleteRegistryValue(root, value.key, value.name); });
            advance();
        }
    }

    void removeKeys()
    {
        for (const InstallRecord::Key& key : deepestFirst(record.keys, &InstallRecord::Key::key))
        {
            inRoot(L"key " + key.root + L" " + key.key, key.root, key.user,
                   [&](HKEY root) { return deleteRegistryKeyIfEmpty(root, key.key); });
            advance();
        }
    }

    // `remove` is handed the owner's places and answers false for an entry
    // outside them. An empty user means all users: our rights.
    template <typename Remove>
    void asOwner(const std::wstring& entry, const std::wstring& user, Remove remove)
    {
        if (user.empty())
        {
            if (!remove(allUsersPlaces()))
                leave(entry, Reason::outside);
            return;
        }
        if (!isDesktopUser(user))
        {
            leave(entry, Reason::otherUser);
            return;
        }
        const AsDesktopUser asUser;
        if (!asUser.isReady())
            leave(entry, Reason::refused);
        else if (!remove(desktopUserPlaces(asUser)))
            leave(entry, Reason::outside);
    }

    // HKEY_LOCAL_MACHINE, or the desktop user's hive as that user: while
    // impersonating, HKEY_CURRENT_USER would still be our own account's.
    template <typename Remove>
    void inRoot(const std::wstring& entry, const std::wstring& root, const std::wstring& user, Remove remove)
    {
        if (root == L"HKLM")
        {
            note(entry, remove(HKEY_LOCAL_MACHINE));
            return;
        }
        if (!isDesktopUser(user))
        {
            leave(entry, Reason::otherUser);
            return;
        }
        const AsDesktopUser asUser;
        platform::RegKey hive;
        if (!asUser.isReady() || hive.openCurrentUser(KEY_READ | KEY_WRITE) != ERROR_SUCCESS)
            leave(entry, Reason::refused);
        else
            note(entry, remove(hive.get()));
    }

    void note(const std::wstring& entry, EntryRemoval result)
    {
        switch (result)
        {
            case EntryRemoval::removed:
                return;
            case EntryRemoval::different:
                leave(entry, Reason::changed);
                return;
            case EntryRemoval::holdsOthers:
                leave(entry, Reason::holdsOthers);
                return;
            case EntryRemoval::refused:
                leave(entry, Reason::refused);
                return;
        }
    }

    void leave(const std::wstring& entry, Reason reason) { left.push_back({entry, reason}); }

    void advance()
    {
        ++done;
        if (progress)
            progress(done, total);
    }

    const std::wstring directory;
    const HeldDirectory& held;
    const InstallRecord& record;
    const RemovalProgress& progress;
    const std::size_t total;
    std::size_t done = 0;
    std::vector<LeftInPlace> left;
};

}  // namespace

std::vector<LeftInPlace> removeRecordedInstallation(const std::wstring& installDirectory, const HeldDirectory& held,
                                                    const InstallRecord& record, const RemovalProgress& progress)
{
    return RecordRemoval(installDirectory, held, record, progress).run();
}

bool anyRefused(const std::vector<LeftInPlace>& left)
{
    return std::any_of(left.begin(), left.end(),
                       [](const LeftInPlace& entry) { return entry.reason == Reason::refused; });
}

}  // namespace steps
