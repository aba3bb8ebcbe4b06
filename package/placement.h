#pragma once
// Putting an unpacked package in place: the new version first, the switch
// last. The package lies unpacked in the staging folder, inside the
// installation directory; each of its top-level entries takes its name in
// the directory by one rename, the version folder first, then the other
// folders, the other files, the uninstaller, the launcher and last the
// installation record (install_record.h), which keeps its own permissions. An entry
// that replaces a file keeps the old one beside, as a hard link made before
// the new one is renamed over it (a copy where the volume has no links); one
// that replaces a folder, or a file by a folder, renames the old one aside
// first. So every name in the directory is always a whole file or folder of
// one version. Before the first change the journal says what is about to be
// switched, flushed to disk; once everything is in, it says so, and a later
// run that finds the staging folder left behind puts back what the switch
// had changed, or, after a finished switch, only removes the folder
// (leftover_staging.h). On the worker; the directory and the staging folder
// are held by the caller for the placement's whole life.

#include "platform/windows_base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace package
{

// Inside the staging folder.
std::wstring unpackedFolderOf(const std::wstring& staging);  // the package as unpacked
std::wstring keptFolderOf(const std::wstring& staging);      // what the switch replaced
std::wstring journalPathOf(const std::wstring& staging);

struct PlacedEntry
{
    enum class Kind
    {
        none,
        file,
        folder
    };
    std::wstring name;  // a top-level name of the package
    Kind kind = Kind::none;
    Kind replaced = Kind::none;  // what the directory had under that name before
};

struct PlacementJournal
{
    bool switched = false;
    std::vector<PlacedEntry> entries;  // in the order they are switched
};

// Writes the journal beside its name, flushes it and renames it over the
// name, so that the journal read later is always one of those written.
bool writeJournal(const std::wstring& staging, const PlacementJournal& journal);

enum class JournalRead
{
    missing,
    read,
    unreadable
};
// `journal` is filled only when read.
JournalRead readJournal(const std::wstring& staging, PlacementJournal& journal);

// True when the journal of `staging` says a switch began and did not finish:
// the staging folder then holds what it replaced, for a later run.
bool hasUnfinishedSwitch(const std::wstring& staging);

// Puts back what the switch of `entries` changed, judged by what lies where:
// the package's entries back into the staging folder, what they replaced back
// under their names; entries not switched are left as they are. Last entry
// first. True when everything is back.
bool undoSwitch(const std::wstring& directory, const std::wstring& staging, const std::vector<PlacedEntry>& entries);

// The product's files at the directory's root switched last, before the
// record: the uninstaller, then the launcher.
struct LastSwitched
{
    std::wstring uninstaller;
    std::wstring launcher;
};

class Placement
{
public:
    // `resetsAccess`: the staging folder grants administrators alone, so each
    // switched entry is then given what the directory passes on.
    Placement(std::wstring directory, std::wstring staging, std::wstring versionFolder, LastSwitched last,
              bool resetsAccess);

    // Lists the package's entries, checks that nothing it replaces is held
    // open by another program (a sharing violation is tried again for up to
    // 2 s), that no name on its way is a link and none named as the staging
    // folders are, and writes the journal.
    // Nothing in the directory is changed. ERROR_SUCCESS or why not.
    DWORD prepare();

    std::uint32_t entryCount() const { return static_cast<std::uint32_t>(journal.entries.size()); }

    // Switches in the next entry. ERROR_SUCCESS or why not; then undo().
    DWORD switchNext();

    // Every entry is in: the journal says so. False when it cannot be written.
    bool finish();

    // Puts back what was switched; true when everything is back, and the
    // journal is then gone. Otherwise it stays, for a later run.
    bool undo();

    // The path the last failure was met at, for the log.
    const std::wstring& failedPath() const { return failedAt; }

private:
    DWORD listEntries();
    DWORD checkReplaced(const PlacedEntry& entry);
    DWORD keepAside(const PlacedEntry& entry);
    DWORD failAt(const std::wstring& path, DWORD error);

    std::wstring directory;      // the installation directory
    std::wstring staging;        // the staging folder in it
    std::wstring versionFolder;  // the package's version folder, switched first
    LastSwitched last;           // the product's files switched last
    bool resetsAccess;           // each switched entry takes the directory's permissions
    PlacementJournal journal;    // the entries in switching order, written before the first
    size_t switched = 0;         // how many of them are in place
    std::wstring failedAt;       // where the last failure was met
};

}  // namespace package
