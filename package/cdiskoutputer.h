#pragma once
// Writes archive entries below a base folder, or, for names starting with
// "AppData\" or "TEMP\" (any ASCII case), below the desktop user's local
// application-data or TEMP folder (that user's own, from the token) as that
// user (desktop_user.h), each file written beside its name (".new") and
// renamed over it once whole; when that folder is unknown, the entry is
// refused, and without a desktop user it is skipped: taken, and its data
// dropped. A
// file that cannot be opened for writing is moved aside to its name plus
// ".old" and opened again, up to five rounds; a piece whose writing fails is
// written again, up to five times per file. Folders that cannot be created
// are logged, never reported. An entry whose target path is longer than
// Windows takes (MAX_PATH with the terminating NUL; for a file, with the
// ".old" name it may need) is refused, never cut to another name.
// One thread at a time; holds the file being written open between calls.

#include "package/entry_name.h"
#include "package/ioutputer.h"
#include "platform/unique_resource.h"
#include "platform/windows_base.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace package
{

// A per-user file the disk output wrote: the entry's name in the package
// and where it went in the desktop user's profile.
struct ProfileFile
{
    std::wstring entry;
    std::wstring path;
};

class CDiskOutputer final : public IOutputer
{
public:
    // The entry's index and the number of entries, after each stored entry.
    using ProgressSink = std::function<void(std::uint32_t current, std::uint32_t total)>;

    // A non-empty folder gets backslashes for "/" and one trailing backslash.
    // Without a sink, progress goes nowhere.
    explicit CDiskOutputer(const std::wstring& folder, ProgressSink progress = {});

    // False when the base folder's volume has less room for the caller than
    // the package unpacks to, or will not say how much it has.
    bool prepare(std::uint64_t unpackedSize) override;
    bool openEntry(const std::wstring& name, bool isFolder) override;
    bool writeData(const unsigned char* data, std::uint32_t size) override;
    bool closeEntry() override;
    // Closes a file left open as far as it got.
    bool complete() override;
    // Hands the two numbers to the progress sink.
    void reportProgress(std::uint32_t current, std::uint32_t total) override;

    // The per-user files that took their names, in the order they did.
    const std::vector<ProfileFile>& profileFiles() const { return placedInProfile; }

private:
    // Below the base folder, or for a redirected entry below `userFolder`;
    // empty when that is unknown (empty).
    std::wstring _targetPath(const std::wstring& name, EntryRedirect redirect, const std::wstring& userFolder) const;
    // Makes sure the folder that will hold `target` exists.
    void _confirmFilePath(const std::wstring& target);

    std::wstring baseDir;
    ProgressSink progress;

    // The file being written, how much of it is on disk, and how many more
    // times a failed piece of it may be written again.
    platform::UniqueFile file;
    std::uint64_t fileSize = 0;
    int retriesLeft = 0;
    // The entry being taken belongs in a profile that there is none of.
    bool skipping = false;
    // The profile file being written beside its name, which it takes when
    // closed, and its entry; empty for any other entry.
    std::wstring profileTarget;
    std::wstring profileEntry;
    std::vector<ProfileFile> placedInProfile;
};

// Renames a file within its folder: the shell's rename, then MoveFileW.
// 0 when done, otherwise the system's error, or 1 when it gives none;
// ERROR_FILENAME_EXCED_RANGE, with nothing renamed, when a path does not fit
// MAX_PATH, since the shell would rename to a cut, different name.
DWORD moveAside(const std::wstring& source, const std::wstring& destination);

}  // namespace package
