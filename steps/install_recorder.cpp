/*
 * Builds the installation record by merging what this run places and decides with what earlier
 * records list and still applies. The constructor takes the state found before the run writes
 * anything; writeAtSwitch then stores the package's entries, and wantsShortcut and shortcutMade
 * collect the shortcut decisions. Each write calls compose, which works the record out afresh from
 * these members, the disk and the registry, so a later call sees what was made in between. After a
 * move, leftToEarlier subtracts that same result from the earlier installation's record.
 */
#include "steps/install_recorder.h"

#include "platform/win32_api.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "steps/shortcuts.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"
#include "tool/strings.h"
#include "tool/twfile.h"
#include "tool/version.h"

#include <algorithm>
#include <set>
#include <utility>

namespace steps
{

using tool::desktopUserSid;
using tool::FolderEntry;
using tool::formatVersion;
using tool::InstallRecord;
using tool::installRecordName;
using tool::listFolder;
using tool::readFileCrc;
using tool::toLowerCopy;
using tool::writeInstallRecord;

namespace
{

// Without a backslash find gives npos and the whole text is taken: "Tool.exe" gives "tool.exe",
// "1.0\bin\a.dll" gives "1.0". Lower case, so results can be compared directly.
std::wstring topLevelOf(const std::wstring& path)
{
    return toLowerCopy(path.substr(0, path.find(L'\\')));
}

// Who and where, as one text: paths are told apart ignoring case.
std::wstring identity(const std::wstring& user, const std::wstring& path)
{
    return user + L'\t' + toLowerCopy(path);
}

// The same path under another user is a different shortcut; the user is compared exactly, the path
// ignoring case.
bool listsShortcut(const std::vector<InstallRecord::Shortcut>& shortcuts, const std::wstring& user,
                   const std::wstring& path)
{
    return std::any_of(shortcuts.begin(), shortcuts.end(), [&](const InstallRecord::Shortcut& shortcut) {
        return identity(shortcut.user, shortcut.path) == identity(user, path);
    });
}

// The entry's own attributes: a link shows as one, never as what it names.
DWORD attributesOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!platform::win32().GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

// True only for an entry that exists, is no link and is of the wanted kind. An earlier file whose
// name is now a folder therefore drops out of the record.
bool isPlain(DWORD attributes, bool folder)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
        && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

// A folder of the directory as it lies, links left out: each folder before
// what it holds, each file with what it holds now.
void listFromDisk(const std::wstring& directory, const std::wstring& relative, InstallRecord& record)
{
    // Listed before its content is read, so a folder that cannot be read is still recorded itself.
    record.folders.push_back(relative);
    std::vector<FolderEntry> entries;
    if (!listFolder(directory + L'\\' + relative, L"*", entries))
        return;
    for (const FolderEntry& entry : entries)
    {
        const std::wstring path = relative + L'\\' + entry.name;
        // Tested before the folder bit, since a junction carries both: following it could lead out
        // of the directory or round in a circle.
        if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            listFromDisk(directory, path, record);
            continue;
        }
        InstallRecord::File file{path};
        // A file that cannot be read has no size and checksum to record and is left out.
        if (readFileCrc(directory + L'\\' + path, file.size, file.crc))
            record.files.push_back(file);
    }
}

// The desktop user's profile is that user's to redirect: looked at as that
// user, or as the installer without one.
bool seenByDesktopUser(const std::wstring& path)
{
    return shortcutExists(path);
}

}  // namespace

InstallRecorder::InstallRecorder(std::wstring directory, Earlier earlier, bool withoutShortcuts)
    : directory(std::move(directory)), earlier(std::move(earlier)), withoutShortcuts(withoutShortcuts),
      userSid(desktopUserSid())
{
    // The maker's key may be another product's too: it is ours where this
    // installation makes it, or an earlier one recorded making it.
    for (const bool inCurrentUser : {false, true})
    {
        const std::wstring root = inCurrentUser ? L"HKCU" : L"HKLM";
        const std::wstring user = inCurrentUser ? userSid : L"";
        bool recorded = false;
        // The parameter of the same name has been moved from by now; only the member still holds
        // the records.
        if (this->earlier.installed)
            for (const InstallRecord::Key& key : this->earlier.installed->keys)
                recorded = recorded
                    || (key.root == root && key.user == user
                        && toLowerCopy(key.key) == toLowerCopy(L"Software\\" + makerName.get()));
        // Has to run before this run writes to the registry, since a key it made itself would then
        // look like someone else's. A key that is present but unrecorded is not ours; an absent or
        // recorded one is. Index 0 is the machine's, 1 the user's.
        makerKeyOurs[inCurrentUser ? 1 : 0] = recorded || !makerKeyExists(inCurrentUser);
    }
}

bool InstallRecorder::writeAtSwitch(const InstallRecord& placedByPackage, const std::wstring& path)
{
    // Stored before compose reads it, and kept for rewrite and leftToEarlier, which would
    // otherwise lack the package's entries.
    placed = placedByPackage;
    return writeInstallRecord(path, compose());
}

// False only if the earlier record lists the shortcut, as made or as removed, and it is not there
// now. One that still exists, or that no record mentions, gives true.
bool InstallRecorder::wantsShortcut(const std::wstring& path)
{
    const InstallRecord none;
    const InstallRecord& installed = earlier.installed ? *earlier.installed : none;
    // The user removed what an earlier run made: it stays removed.
    if ((listsShortcut(installed.shortcuts, userSid, path) || listsShortcut(installed.removedShortcuts, userSid, path))
        && !shortcutExists(path))
    {
        // Carried into the new record, so the next run finds it listed as removed and leaves it
        // out again.
        decided.removedShortcuts.push_back({userSid, path});
        return false;
    }
    return true;
}

// To be called once the shortcut exists: the entry goes into the record unchecked and takes the
// place of an earlier one for the same user and path.
void InstallRecorder::shortcutMade(const std::wstring& path)
{
    decided.shortcuts.push_back({userSid, path});
}

bool InstallRecorder::rewrite()
{
    return writeInstallRecord(directory + L'\\' + installRecordName, compose());
}

// Compares with the record as it would be composed now, so it belongs after the registry entries
// and shortcuts are made; before that, entries about to be taken over would still count as left
// behind.
InstallRecord InstallRecorder::leftToEarlier() const
{
    if (!earlier.installed)
        return {};
    const InstallRecord now = compose();
    InstallRecord left = *earlier.installed;
    // The first lambda collects the identities the new record lists, the second erases the items
    // whose identity is among them. Both must be given the same identify function for a list.
    const auto taken = [](const auto& list, const auto& identify) {
        std::set<std::wstring> identities;
        for (const auto& item : list)
            identities.insert(identify(item));
        return identities;
    };
    const auto drop = [](auto& list, const std::set<std::wstring>& identities, const auto& identify) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& item) { return identities.count(identify(item)) != 0; }),
                   list.end());
    };
    const auto valueOf = [](const InstallRecord::Value& v) {
        // Root, user, key and name joined by tabs, so that neighbouring parts cannot run together;
        // key and name in lower case, as the registry ignores case.
        return v.root + L'\t' + identity(v.user, v.key) + L'\t' + toLowerCopy(v.name);
    };
    const auto keyOf = [](const InstallRecord::Key& k) { return k.root + L'\t' + identity(k.user, k.key); };
    const auto shortcutOf = [](const InstallRecord::Shortcut& s) { return identity(s.user, s.path); };
    const auto userFileOf = [](const InstallRecord::UserFile& f) { return identity(f.user, f.path); };
    drop(left.values, taken(now.values, valueOf), valueOf);
    drop(left.keys, taken(now.keys, keyOf), keyOf);
    drop(left.shortcuts, taken(now.shortcuts, shortcutOf), shortcutOf);
    drop(left.userFiles, taken(now.userFiles, userFileOf), userFileOf);
    // These are gone already, so a removal has nothing to do for them. Files and folders stay in
    // full, as they are relative to the earlier directory.
    left.removedShortcuts.clear();
    return left;
}

// Changes no member, so it can run any number of times. The directory's entries come from its own
// earlier record, the rest from the installation the registry names.
InstallRecord InstallRecorder::compose() const
{
    InstallRecord record;
    record.version = formatVersion(packageVersion.get());
    record.withoutShortcuts = withoutShortcuts;
    addDirectoryEntries(record);
    listRegistryRecords(userSid, makerKeyOurs, record);
    // Another user's hive is not looked into: what the earlier run wrote
    // there stays as recorded.
    if (earlier.installed)
    {
        // Entries with an empty user or this run's user are not copied from the earlier record;
        // only other users' are.
        for (const InstallRecord::Value& value : earlier.installed->values)
            if (!value.user.empty() && !isOwnUsers(value.user))
                record.values.push_back(value);
        for (const InstallRecord::Key& key : earlier.installed->keys)
            if (!key.user.empty() && !isOwnUsers(key.user))
                record.keys.push_back(key);
    }
    addShortcuts(record);
    addUserFiles(record);
    return record;
}

// Starts from the package's entries and adds earlier ones whose top-level name is free. If the
// package places 2.0\app.exe, an earlier 2.0\old.dll is dropped, while 1.0\app.exe stays if it is
// still a plain file. The closing sort puts parents first because a folder's path is the beginning
// of its children's: "1.0" before "1.0\bin".
void InstallRecorder::addDirectoryEntries(InstallRecord& record) const
{
    record.folders = placed.folders;
    record.files = placed.files;
    // Holds the record's own name from the start, so an earlier entry for that file, with its old
    // size and checksum, is not carried over.
    std::set<std::wstring> replaced{toLowerCopy(installRecordName)};
    for (const std::wstring& folder : placed.folders)
        replaced.insert(topLevelOf(folder));
    for (const InstallRecord::File& file : placed.files)
        replaced.insert(topLevelOf(file.path));
    // Still on disk at this point but due to go, so it is treated like a replaced name.
    if (!earlier.removedFolder.empty())
        replaced.insert(toLowerCopy(earlier.removedFolder));
    if (earlier.here)
    {
        for (const std::wstring& folder : earlier.here->folders)
            if (replaced.count(topLevelOf(folder)) == 0 && isPlain(attributesOf(directory + L'\\' + folder), true))
                record.folders.push_back(folder);
        // Only the kind of entry is checked here; size and checksum stay as the earlier run
        // recorded them.
        for (const InstallRecord::File& file : earlier.here->files)
            if (replaced.count(topLevelOf(file.path)) == 0
                && isPlain(attributesOf(directory + L'\\' + file.path), false))
                record.files.push_back(file);
    }
    else if (!earlier.keptFolder.empty() && replaced.count(toLowerCopy(earlier.keptFolder)) == 0
             && isPlain(attributesOf(directory + L'\\' + earlier.keptFolder), true))
        listFromDisk(directory, earlier.keptFolder, record);
    // Each folder after the folders that hold it.
    std::stable_sort(record.folders.begin(), record.folders.end(),
                     [](const std::wstring& a, const std::wstring& b) { return toLowerCopy(a) < toLowerCopy(b); });
}

// This run's decisions come first and win, so a shortcut is not listed twice or as both made and
// removed.
void InstallRecorder::addShortcuts(InstallRecord& record) const
{
    record.shortcuts = decided.shortcuts;
    record.removedShortcuts = decided.removedShortcuts;
    if (!earlier.installed)
        return;
    const auto decidedHere = [&](const InstallRecord::Shortcut& shortcut) {
        return listsShortcut(decided.shortcuts, shortcut.user, shortcut.path)
            || listsShortcut(decided.removedShortcuts, shortcut.user, shortcut.path);
    };
    for (const InstallRecord::Shortcut& shortcut : earlier.installed->shortcuts)
    {
        if (decidedHere(shortcut))
            continue;
        // Another user's shortcut is kept without a look. This user's moves to the removed list
        // once it is gone, which is what makes wantsShortcut refuse it in a later run.
        if (!isOwnUsers(shortcut.user) || shortcutExists(shortcut.path))
            record.shortcuts.push_back(shortcut);
        else
            record.removedShortcuts.push_back(shortcut);
    }
    for (const InstallRecord::Shortcut& shortcut : earlier.installed->removedShortcuts)
        if (!decidedHere(shortcut))
            record.removedShortcuts.push_back(shortcut);
}

// The package's files come first, and an earlier entry for the same user and path gives way.
// Unlike a shortcut, a file of this user that has gone is simply dropped, with no note of its
// removal.
void InstallRecorder::addUserFiles(InstallRecord& record) const
{
    record.userFiles = placed.userFiles;
    if (!earlier.installed)
        return;
    std::set<std::wstring> written;
    for (const InstallRecord::UserFile& file : placed.userFiles)
        written.insert(identity(file.user, file.path));
    for (const InstallRecord::UserFile& file : earlier.installed->userFiles)
        if (written.count(identity(file.user, file.path)) == 0
            && (!isOwnUsers(file.user) || seenByDesktopUser(file.path)))
            record.userFiles.push_back(file);
}

}  // namespace steps
