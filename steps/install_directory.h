#pragma once
// The check of the directory the user typed or picked. Message thread.

#include "tool/held_directory.h"

#include <string>

namespace steps
{

enum InstallDirectoryCheck
{
    installDirectoryAccepted = 0,
    installDirectoryInvalid = 1,
    installDirectoryLowOnSpace = 2
};

constexpr unsigned long long minimumFreeBytes = 209715200;  // 200 MiB

// Only a full path is taken: a drive's (a letter, a colon, a backslash) or a
// network path; any other is invalid before anything is created, and so is
// one with a folder name that Windows reads as another (a device name such as
// NUL or COM1.txt, a name ending in a dot or a space). The
// existing part of the typed path must be a trusted way (held_directory.h)
// before anything is made in it. Creates the typed path, checks the free
// space of its volume, completes the path with the maker and product folders
// unless it already ends with them (compared ignoring case, kept as typed)
// and creates the result, which must then be trusted as an installation
// directory. Slashes become backslashes and doubled backslashes single ones,
// except a leading pair: a network path stays one. On
// installDirectoryAccepted, completedPath holds it; otherwise it is unchanged.
// Directories created on the way stay whatever the result, each made as
// createInstallDirectory makes them. Nothing stays held.
InstallDirectoryCheck checkInstallDirectory(const std::wstring& path, std::wstring& completedPath);

// Creates the installation directory and every missing parent, and holds it
// with its ancestors in `held` (held_directory.h); false, with nothing held,
// when the existing way to it or the directory made is not trusted. Every
// folder it creates is owned by the Administrators and grants what Program
// Files grants: SYSTEM and Administrators full control, Users read and
// execute, nothing inherited.
// Existing folders keep their rights.
bool createInstallDirectory(const std::wstring& directory, tool::HeldDirectory& held);

}  // namespace steps
