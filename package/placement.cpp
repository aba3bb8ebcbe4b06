#include "package/placement.h"

#include "package/entry_name.h"
#include "package/staging_directory.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/paths.h"
#include "tool/install_record.h"
#include "tool/strings.h"
#include "tool/twfile.h"

#include <algorithm>
#include <string>
#include <utility>

namespace package
{

using tool::FolderEntry;
using tool::installRecordName;
using tool::listFolder;
using tool::nameOf;
using tool::readWholeFile;
using tool::resetToInheritedAccess;
using tool::toLowerCopy;
using tool::utf8ToWide;
using tool::WholeFileRead;
using tool::wideToUtf8;
using tool::writeWholeFile;

namespace
{

using Kind = PlacedEntry::Kind;

constexpr wchar_t journalHeading[] = L"placement journal 1";
// A journal holds a line per top-level entry; anything longer is not one.
constexpr DWORD largestJournal = 1 << 20;

// Another process may hold a file for a moment, as virus scanners do: a
// sharing or lock violation is tried again for up to 2 s. `attempt` returns
// ERROR_SUCCESS or its error, and so does this.
template <typename Attempt>
DWORD retryWhileHeld(Attempt attempt)
{
    constexpr ULONGLONG patience = 2000;
    constexpr DWORD pause = 50;
    auto& api = platform::win32();
    const ULONGLONG start = api.GetTickCount64();
    for (;;)
    {
        const DWORD error = attempt();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
            || api.GetTickCount64() - start >= patience)
            return error;
        api.Sleep(pause);
    }
}

DWORD resultOf(BOOL done)
{
    return done ? ERROR_SUCCESS : platform::win32().GetLastError();
}

DWORD rename(const std::wstring& from, const std::wstring& to, DWORD flags = 0)
{
    return retryWhileHeld([&] { return resultOf(platform::win32().MoveFileExW(from.c_str(), to.c_str(), flags)); });
}

DWORD attributesOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!platform::win32().GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

Kind kindOf(DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::none;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::file;
}

bool isLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool exists(const std::wstring& path)
{
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// A file that replaces a file is renamed over it, the old one kept as a
// link; anything else takes the name after the old entry has left it.
bool replacesInPlace(const PlacedEntry& entry)
{
    return entry.kind == Kind::file && entry.replaced == Kind::file;
}

// What another program holds open without letting it be deleted refuses
// the rename that replaces it; the files of a folder do not refuse the
// folder's rename under Wine, so each is asked.
DWORD openForDeleting(const std::wstring& path)
{
    auto& api = platform::win32();
    const platform::UniqueFile file(
        api.CreateFileW(path.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file ? ERROR_SUCCESS : api.GetLastError();
}

// The first file below `folder` that is held, with its error, or
// ERROR_SUCCESS when none is. Links inside are not entered.
DWORD findHeld(const std::wstring& folder, std::wstring& held)
{
    std::vector<FolderEntry> entries;
    if (!listFolder(folder, L"*", entries))
        return platform::win32().GetLastError();
    for (const FolderEntry& entry : entries)
    {
        const std::wstring path = folder + L'\\' + entry.name;
        DWORD error = ERROR_SUCCESS;
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLink(entry.attributes))
            error = findHeld(path, held);
        else
        {
            error = retryWhileHeld([&] { return openForDeleting(path); });
            if (error != ERROR_SUCCESS)
                held = path;
        }
        if (error != ERROR_SUCCESS)
            return error;
    }
    return ERROR_SUCCESS;
}

// The version folder first, then the other folders, the other files, the
// uninstaller and the launcher: until the launcher is switched, the earlier
// one starts the earlier version, whose folder is never touched.
// The product a staging folder belongs to, from its own name:
// "Install-<product>-<random>".
std::wstring stagingProduct(const std::wstring& staging)
{
    const std::wstring name = nameOf(staging);
    const size_t first = name.find(L'-');
    const size_t last = name.rfind(L'-');
    return first == std::wstring::npos || last <= first ? std::wstring() : name.substr(first + 1, last - first - 1);
}

bool sameName(const std::wstring& a, const std::wstring& b)
{
    return toLowerCopy(a) == toLowerCopy(b);
}

// The installation record last: until it is in, the earlier one describes
// what a kill would leave, once put back.
int switchRank(const PlacedEntry& entry, const std::wstring& versionFolder, const LastSwitched& last)
{
    if (entry.kind == Kind::folder)
        return sameName(entry.name, versionFolder) ? 0 : 1;
    if (sameName(entry.name, installRecordName))
        return 5;
    if (sameName(entry.name, last.launcher))
        return 4;
    return sameName(entry.name, last.uninstaller) ? 3 : 2;
}

// A package's folder entries "AppData" and "TEMP" stand for the per-user
// folders that the extraction wrote their entries to; left empty here.
bool standsForUserFolder(const std::wstring& staged, const FolderEntry& entry)
{
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || redirectOf(entry.name + L'\\') == EntryRedirect::none)
        return false;
    std::vector<FolderEntry> inside;
    return listFolder(staged, L"*", inside) && inside.empty();
}

const wchar_t* kindWord(Kind kind)
{
    switch (kind)
    {
        case Kind::file:
            return L"file";
        case Kind::folder:
            return L"folder";
        case Kind::none:
            break;
    }
    return L"none";
}

bool kindFromWord(const std::wstring& word, Kind& kind)
{
    for (const Kind known : {Kind::none, Kind::file, Kind::folder})
        if (word == kindWord(known))
        {
            kind = known;
            return true;
        }
    return false;
}

// A top-level name as the package's own entries have one: one component
// that the entry-name check accepts.
bool isEntryName(const std::wstring& name)
{
    return !name.empty() && name.find_first_of(L"\\/") == std::wstring::npos && isSafeEntryName(name);
}

bool parseJournal(const std::wstring& text, PlacementJournal& journal)
{
    std::vector<std::wstring> lines;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            return false;  // every line ends with one
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines[0] != journalHeading || (lines[1] != L"switching" && lines[1] != L"switched"))
        return false;
    PlacementJournal read;
    read.switched = lines[1] == L"switched";
    for (size_t i = 2; i < lines.size(); ++i)
    {
        const size_t first = lines[i].find(L' ');
        const size_t second = first == std::wstring::npos ? first : lines[i].find(L' ', first + 1);
        if (second == std::wstring::npos)
            return false;
        PlacedEntry entry;
        entry.name = lines[i].substr(second + 1);
        if (!kindFromWord(lines[i].substr(0, first), entry.kind) || entry.kind == Kind::none
            || !kindFromWord(lines[i].substr(first + 1, second - first - 1), entry.replaced)
            || !isEntryName(entry.name))
            return false;
        read.entries.push_back(std::move(entry));
    }
    journal = std::move(read);
    return true;
}

// Puts back one entry; true when it is back, or was never switched.
bool undoEntry(const std::wstring& directory, const std::wstring& staging, const PlacedEntry& entry)
{
    const std::wstring target = directory + L'\\' + entry.name;
    const std::wstring unpacked = unpackedFolderOf(staging) + L'\\' + entry.name;
    const std::wstring kept = keptFolderOf(staging) + L'\\' + entry.name;
    const bool wasSwitched = !exists(unpacked);
    if (entry.replaced == Kind::none)
        return !wasSwitched || !exists(target) || rename(target, unpacked) == ERROR_SUCCESS;
    if (!exists(kept))
        return true;  // nothing was changed yet
    if (replacesInPlace(entry))
        return !wasSwitched || rename(kept, target, MOVEFILE_REPLACE_EXISTING) == ERROR_SUCCESS;
    if (wasSwitched && exists(target) && rename(target, unpacked) != ERROR_SUCCESS)
        return false;
    return exists(target) || rename(kept, target) == ERROR_SUCCESS;
}

}  // namespace

std::wstring unpackedFolderOf(const std::wstring& staging)
{
    return staging + L"\\unpacked";
}

std::wstring keptFolderOf(const std::wstring& staging)
{
    return staging + L"\\kept";
}

std::wstring journalPathOf(const std::wstring& staging)
{
    return staging + L"\\placement.journal";
}

bool writeJournal(const std::wstring& staging, const PlacementJournal& journal)
{
    std::wstring text = std::wstring(journalHeading) + L'\n' + (journal.switched ? L"switched\n" : L"switching\n");
    for (const PlacedEntry& entry : journal.entries)
        text += std::wstring(kindWord(entry.kind)) + L' ' + kindWord(entry.replaced) + L' ' + entry.name + L'\n';
    return writeWholeFile(journalPathOf(staging), wideToUtf8(text));
}

JournalRead readJournal(const std::wstring& staging, PlacementJournal& journal)
{
    std::string bytes;
    switch (readWholeFile(journalPathOf(staging), largestJournal, bytes))
    {
        case WholeFileRead::missing:
            return JournalRead::missing;
        case WholeFileRead::unreadable:
            return JournalRead::unreadable;
        case WholeFileRead::read:
            break;
    }
    return parseJournal(utf8ToWide(bytes), journal) ? JournalRead::read : JournalRead::unreadable;
}

bool hasUnfinishedSwitch(const std::wstring& staging)
{
    PlacementJournal journal;
    const JournalRead read = readJournal(staging, journal);
    return read == JournalRead::unreadable || (read == JournalRead::read && !journal.switched);
}

bool undoSwitch(const std::wstring& directory, const std::wstring& staging, const std::vector<PlacedEntry>& entries)
{
    bool back = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        back = undoEntry(directory, staging, *entry) && back;
    return back;
}

Placement::Placement(std::wstring directory, std::wstring staging, std::wstring versionFolder, LastSwitched last,
                     bool resetsAccess)
    : directory(std::move(directory)), staging(std::move(staging)), versionFolder(std::move(versionFolder)),
      last(std::move(last)), resetsAccess(resetsAccess)
{
}

DWORD Placement::prepare()
{
    if (const DWORD listed = listEntries(); listed != ERROR_SUCCESS)
        return listed;
    for (const PlacedEntry& entry : journal.entries)
        if (const DWORD checked = checkReplaced(entry); checked != ERROR_SUCCESS)
            return checked;
    auto& api = platform::win32();
    const std::wstring kept = keptFolderOf(staging);
    if (!api.CreateDirectoryW(kept.c_str(), nullptr))
        return failAt(kept, api.GetLastError());
    journal.switched = false;
    if (!writeJournal(staging, journal))
        return failAt(journalPathOf(staging), api.GetLastError());
    return ERROR_SUCCESS;
}

DWORD Placement::listEntries()
{
    const std::wstring unpacked = unpackedFolderOf(staging);
    std::vector<FolderEntry> found;
    if (!listFolder(unpacked, L"*", found))
        return failAt(unpacked, platform::win32().GetLastError());
    journal.entries.clear();
    for (const FolderEntry& entry : found)
    {
        if (standsForUserFolder(unpacked + L'\\' + entry.name, entry))
            continue;
        const DWORD there = attributesOf(directory + L'\\' + entry.name);
        // Not ours to replace: a link's target may lie anywhere. And a name
        // of the staging folders' kind a later run would take for a leftover.
        if (isLink(entry.attributes) || isLink(there) || isStagingFolderName(entry.name, stagingProduct(staging)))
            return failAt(directory + L'\\' + entry.name, ERROR_CANT_ACCESS_FILE);
        journal.entries.push_back({entry.name, kindOf(entry.attributes), kindOf(there)});
    }
    std::stable_sort(journal.entries.begin(), journal.entries.end(),
                     [this](const PlacedEntry& a, const PlacedEntry& b) {
                         return switchRank(a, versionFolder, last) < switchRank(b, versionFolder, last);
                     });
    return ERROR_SUCCESS;
}

DWORD Placement::checkReplaced(const PlacedEntry& entry)
{
    const std::wstring target = directory + L'\\' + entry.name;
    if (entry.replaced == Kind::none)
        return ERROR_SUCCESS;
    if (entry.replaced == Kind::file)
    {
        const DWORD error = retryWhileHeld([&] { return openForDeleting(target); });
        return error == ERROR_SUCCESS ? error : failAt(target, error);
    }
    std::wstring held;
    const DWORD error = findHeld(target, held);
    return error == ERROR_SUCCESS ? error : failAt(held.empty() ? target : held, error);
}

DWORD Placement::switchNext()
{
    if (switched >= journal.entries.size())
        return ERROR_NO_MORE_FILES;
    const PlacedEntry& entry = journal.entries[switched];
    const std::wstring target = directory + L'\\' + entry.name;
    const std::wstring unpacked = unpackedFolderOf(staging) + L'\\' + entry.name;
    if (const DWORD kept = keepAside(entry); kept != ERROR_SUCCESS)
        return kept;
    const DWORD flags = replacesInPlace(entry) ? MOVEFILE_REPLACE_EXISTING : 0;
    if (const DWORD moved = rename(unpacked, target, flags); moved != ERROR_SUCCESS)
        return failAt(target, moved);
    ++switched;
    // The record keeps its own descriptor (install_record.h).
    if (resetsAccess && !sameName(entry.name, installRecordName))
        if (const DWORD reset = resetToInheritedAccess(target); reset != ERROR_SUCCESS)
            return failAt(target, reset);
    return ERROR_SUCCESS;
}

DWORD Placement::keepAside(const PlacedEntry& entry)
{
    if (entry.replaced == Kind::none)
        return ERROR_SUCCESS;
    auto& api = platform::win32();
    const std::wstring target = directory + L'\\' + entry.name;
    const std::wstring kept = keptFolderOf(staging) + L'\\' + entry.name;
    if (!replacesInPlace(entry))
    {
        const DWORD moved = rename(target, kept);
        return moved == ERROR_SUCCESS ? moved : failAt(target, moved);
    }
    if (api.CreateHardLinkW(kept.c_str(), target.c_str(), nullptr))
        return ERROR_SUCCESS;
    // A volume without hard links (FAT, some shares) keeps a copy.
    const DWORD copied = retryWhileHeld([&] { return resultOf(api.CopyFileW(target.c_str(), kept.c_str(), TRUE)); });
    return copied == ERROR_SUCCESS ? copied : failAt(target, copied);
}

bool Placement::finish()
{
    journal.switched = true;
    if (writeJournal(staging, journal))
        return true;
    failAt(journalPathOf(staging), platform::win32().GetLastError());
    return false;
}

bool Placement::undo()
{
    journal.switched = false;
    if (!undoSwitch(directory, staging, journal.entries))
        return false;
    // Everything is back: nothing is left for a later run to finish.
    const std::wstring path = journalPathOf(staging);
    return platform::win32().DeleteFileW(path.c_str()) || !exists(path);
}

DWORD Placement::failAt(const std::wstring& path, DWORD error)
{
    failedAt = path;
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_CANT_ACCESS_FILE);
}

}  // namespace package
