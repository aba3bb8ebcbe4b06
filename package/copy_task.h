#pragma once
// Copying the staged files into the installation directory, on the
// installer's worker thread. Reports copyStarted, copyProgress after each
// file, then copyFailed or installComplete. A copy that does not finish is
// undone: the directory is left as it was.

#include <functional>
#include <string>
#include <vector>

class InstallationReport;
class StagingDirectory;

// The task the extraction posts: the staging folder into the installation
// directory.
void copyTask(const StagingDirectory& staging, const std::wstring& installDirectory, InstallationReport& report,
              const std::function<void()>& finishingSteps = {});

// Every file below `source` to the same relative path below `destination`
// (which is joined without a separator), folders made as needed: first the
// files in folders, then every empty folder below `source`, then the
// top-level files. On one volume each file is renamed into place and takes
// the permissions of its new folder (moveInheritingAccess); elsewhere it is
// copied. A file it replaces is moved aside into `source` first.
// A sharing or lock violation is tried again for up to 2 s. Stops at the
// first file that cannot be put in place or folder that cannot be made, and then
// deletes what it wrote, puts back what it moved aside and removes the
// folders it made. Once every file is in place, `finishingSteps` (when
// given) run before installComplete is reported. Never
// writes through a reparse point inside `destination`: a folder or file on
// the way that is one fails the copy, and the folders on the way are held
// (holdFolder) until the copy ends, so that none can become one meanwhile.
void copyUnpackedFiles(const std::wstring& source, const std::wstring& destination, InstallationReport& report,
                       const std::function<void()>& finishingSteps = {});

// Fills `files` (emptied first) with the full path of every file below
// `root` whose name, and each of whose folders' names, matches `pattern`:
// depth first, a folder's files before its sub-folders, the last found sub-folder
// first. `emptyFolders` (emptied first) gets, in the same form, the folders
// below `root` with no matching entry. False when a folder cannot be searched
// or a search ends in an error.
bool collectFiles(const std::wstring& root, const std::wstring& pattern, std::vector<std::wstring>& files,
                  std::vector<std::wstring>& emptyFolders);
