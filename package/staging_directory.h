#pragma once
// The staging folder of an installation, <directory>\Install-<productName>-<h>
// inside the installation directory, h being 32 hexadecimal digits (128
// bits) from the system's cryptographic random source. The caller holds the
// installation directory as trusted (no one but administrators can add to
// it, rename or replace it), so the folder lies on the installation's own
// volume, where every placement is a rename, and no ordinary user can have
// prepared its name. It is always made fresh, and held open without delete
// sharing from its creation until it is removed, which is also how a later
// run tells it from one that no live installer holds.
// It first takes what the installation directory passes on, so that
// everything unpacked into it is created with the permissions it keeps once
// renamed into place. Where that would let anyone but an administrator
// change the folder or what is made in it (an existing directory may pass
// such rights on to its children while granting none on itself), it is made
// anew granting SYSTEM and Administrators alone, and what is switched out of
// it takes the directory's permissions then (inheritsAccess() false).
// Made on the worker, removed there or on the message thread at exit: the
// object has a lock of its own.

#include "platform/unique_resource.h"

#include <mutex>
#include <string>

namespace package
{

class StagingDirectory
{
public:
    StagingDirectory() = default;
    ~StagingDirectory() { remove(); }

    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    // Makes and holds a new staging folder in `directory`; its path, or empty
    // when no fresh folder could be made and held there. A folder this
    // object made before is let go (not deleted).
    std::wstring make(const std::wstring& directory, const std::wstring& productName);

    // The folder made last and not removed; empty otherwise.
    std::wstring path() const;

    // True when the folder was made with the permissions the installation
    // directory passes on, false when it grants administrators alone.
    bool inheritsAccess() const;

    // Deletes the folder and everything in it while still holding it,
    // entering no link; then the emptied folder itself, if it is still the
    // one held since its creation (deleteHeldFolder). True when no folder of
    // this object is left (also when there was none).
    bool remove();

    // Lets go of the folder without deleting it: a later run finds it as one
    // that no live installer holds.
    void release();

private:
    mutable std::mutex lock;
    std::wstring folder;
    platform::UniqueFolderHold hold;
    bool inherits = false;
};

// True for the name of a staging folder of `productName`: "Install-", the
// product's name, "-" and 32 lower-case hexadecimal digits.
bool isStagingFolderName(const std::wstring& name, const std::wstring& productName);

}  // namespace package
