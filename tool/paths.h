#pragma once
// Paths and folders: the executable's name, the Program Files and per-user
// data folders, the pieces of a path, directory creation, and removal and
// holding of folders that never follow a link. The creating and removing
// calls report nothing (a failed one leaves the disk unchanged); the checks,
// the hold and the listing say what they found. Any thread.

#include "platform/unique_resource.h"
#include "platform/windows_base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tool
{

// This executable's file name without its folder; empty when the call fails.
std::wstring moduleFileName();
// Its full path; empty when the call fails or the path is too long.
std::wstring modulePath();

// The system's Program Files folder (the 32-bit one for a 32-bit program on
// 64-bit Windows); empty when the shell cannot give it.
std::wstring programFilesFolder();

// The path with every "/" turned into "\", as 7-Zip and users may write it.
std::wstring withBackslashes(std::wstring path);

// What comes before the last backslash, and after it; the folder is empty,
// and the name the whole path, when there is no backslash.
std::wstring folderOf(const std::wstring& path);
std::wstring nameOf(const std::wstring& path);

// Creates one folder with the security descriptor the SDDL string gives;
// ERROR_SUCCESS only when this call created it, otherwise the system's error
// (ERROR_ALREADY_EXISTS for a folder that was there).
DWORD createProtectedFolder(const std::wstring& path, const wchar_t* sddl);

// The desktop user's local application-data folder (desktop_user.h; ours
// when there is none) without a trailing backslash, created when missing as
// that user; empty when the shell cannot give it.
std::wstring localAppDataPath();

// localAppDataPath() + "\" + productFolders ("<maker>\<product>").
std::wstring productDataPath(const std::wstring& productFolders);

// This process's own local application-data folder + "\" + productFolders
// (the system account's lies where only administrators can write); empty
// when the shell cannot give it.
std::wstring ownProductDataPath(const std::wstring& productFolders);

// Creates the directory and every missing parent, unless the path exists.
// Callers that need the directory test for it afterwards.
void ensureDirectory(const std::wstring& path);

// Deletes a file or a whole directory tree permanently, without any dialog.
// Never enters a reparse point (junction, symbolic link, mount point): it is
// deleted as itself, through a handle that shows it is one, or else left as
// it is together with the folders that hold it.
void deletePath(const std::wstring& path);

// What the removal of one entry an installation made found there.
enum class EntryRemoval
{
    removed,      // gone: deleted now, or not there at all
    different,    // something else in its place: a file not as it was made, a folder, a link
    holdsOthers,  // a folder that is not empty
    refused       // the system refused to open or delete it (held open, no access)
};

// Deletes the file at `path` when it is still what was made: a plain file
// of `size` bytes whose CRC-32 is `crc`. It is checked and deleted through
// one handle opened as itself that shares no writing, so what goes is what
// was checked; a link in its place is never followed.
EntryRemoval deleteUnchangedFile(const std::wstring& path, std::uint64_t size, std::uint32_t crc);

// Deletes the file, or the link, at `path` as itself; a folder stays.
EntryRemoval deleteFileOrLink(const std::wstring& path);

// Deletes the folder at `path` only when it is empty; a link stays.
EntryRemoval deleteEmptyFolder(const std::wstring& path);

// True when the folder, given with its drive letter, exists and neither it
// nor any folder on the way to it from the drive's root is a reparse point.
bool isPlainFolderPath(const std::wstring& path);

// Opens an existing folder and holds it: while the handle lives, no other
// process can rename, delete or replace it (no delete sharing); it can still
// be listed and written into, and its security read. Invalid for a missing
// path, a file and a reparse point, whether the path or the opened handle
// shows it.
platform::UniqueFolderHold holdFolder(const std::wstring& path);

// Holds an existing folder (holdFolder) that no one else holds against
// deletion, as holdFolder's holders do: invalid when another handle shares
// no deleting (ERROR_SHARING_VIOLATION), and as holdFolder for anything but a
// plain folder. Two callers at the very same moment may both get it; the
// installers that call it run one per session.
platform::UniqueFolderHold holdForRemoval(const std::wstring& path);

// Deletes what `path`, held by `held` (holdFolder, holdForRemoval),
// contains, as deletePath does, and then the folder itself: after letting
// go, through a handle that shows the very folder that was held, and nothing
// if anything else has taken its name. True when the folder is gone.
bool deleteHeldFolder(const std::wstring& path, platform::UniqueFolderHold held);

// Gives the file or folder at `path` an empty DACL that inherits, so that it
// takes what its folder passes on (and, on Windows, so does everything in a
// folder). Not through a link. ERROR_SUCCESS, or the error of the step that
// failed.
DWORD resetToInheritedAccess(const std::wstring& path);

// True for existing files and directories.
bool fileExists(const std::wstring& path);

// True when the path itself is a reparse point (a link or a junction).
bool isReparsePointPath(const std::wstring& path);

struct FolderEntry
{
    std::wstring name;
    std::uint32_t attributes;  // FILE_ATTRIBUTE_* as the search reports them
    std::uint64_t bytes = 0;   // a file's size
};

// The entries of `folder` whose names match `pattern`, without "." and "..",
// in the order the search gives them. False when the folder cannot be
// searched or the search ends in an error; what was found until then is kept.
bool listFolder(const std::wstring& folder, const std::wstring& pattern, std::vector<FolderEntry>& entries);

// The sizes of every file below `folder` added up, not entering reparse
// points (a link inside counts for nothing). False when a folder cannot be
// searched.
bool totalFileBytes(const std::wstring& folder, std::uint64_t& bytes);

}  // namespace tool
