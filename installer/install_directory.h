#pragma once
// The check of the directory the user typed or picked. Message thread.

#include <string>

enum InstallDirectoryCheck
{
    installDirectoryAccepted = 0,
    installDirectoryInvalid = 1,
    installDirectoryLowOnSpace = 2
};

constexpr unsigned long long minimumFreeBytes = 209715200;  // 200 MiB

// Only a full path is taken: a drive's (a letter, a colon, a backslash) or a
// network path; any other is invalid before anything is created. Creates the
// typed path, checks the free space of its volume, completes the
// path with the maker and product folders unless it already ends with them
// (compared ignoring case, kept as typed) and creates the result. Slashes
// become backslashes and doubled backslashes single ones, except a leading
// pair: a network path stays one. On
// installDirectoryAccepted, completedPath holds it; otherwise it is unchanged.
// Directories created on the way stay whatever the result; the maker and
// product folders among them as createInstallDirectory makes them.
InstallDirectoryCheck checkInstallDirectory(const std::wstring& path, std::wstring& completedPath);

// Creates the installation directory and every missing parent. The product
// folder (the directory itself) and the maker folder (its parent) that this
// call creates grant what Program Files grants: SYSTEM and Administrators full
// control, Users read and execute, nothing inherited. Existing folders keep
// their rights. Success is not reported: callers test for the directory.
void createInstallDirectory(const std::wstring& directory);
