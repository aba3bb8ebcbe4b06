#pragma once
// A folder that no ordinary user can swap: the folder and each ancestor up to
// its volume's root, checked and held open (without delete sharing, so none
// can be renamed, replaced or removed) while the holder lives. For the
// installation directory and the folder of a chosen log. Any thread.

#include "platform/unique_resource.h"

#include <string>
#include <vector>

namespace tool
{

class HeldDirectory
{
public:
    enum class Kind
    {
        installationDirectory,
        wayToIt  // an ancestor the directory will be made in, or a folder a file is added to
    };

    HeldDirectory() = default;

    // Lets go of what it held, then opens `folder` (a full path) and its
    // ancestors from the root down. True when every level exists, is a
    // folder and no reparse point, is owned by an administrator-class
    // principal (SYSTEM, Administrators, TrustedInstaller; under Wine also
    // its one user, as held_directory.cpp says) and grants no one else
    // delete, change-permissions, take-ownership, attribute writes or
    // delete-child; the installation directory itself also no adding of
    // files or folders (a drive's root lets every user add a folder, which
    // cannot replace one that exists). On false nothing stays held.
    bool hold(const std::wstring& folder, Kind kind);
    void release();
    bool isHeld() const { return !levels.empty(); }

    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;

private:
    std::vector<platform::UniqueFolderHold> levels;
};

// The folders from the volume's root down to `folder`: "C:\", "C:\A",
// "C:\A\B"; "\\server\share\", "\\server\share\A". Empty for a path that is
// not a full one or has a doubled backslash.
std::vector<std::wstring> directoryLevels(const std::wstring& folder);

// True when a level of `path` below its root has a name that Windows reads
// as another (file_names.h): a device's, or one that loses a last dot or
// space. False for a path directoryLevels cannot split.
bool hasMisreadName(const std::wstring& path);

}  // namespace tool
