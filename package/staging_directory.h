#pragma once
// The staging folder of an extraction run, <base>\Install-<productName>-<h>,
// h being 32 hexadecimal digits (128 bits) from the system's cryptographic
// random source. The base is a folder in which Windows lets only
// administrators create anything: SystemTemp in the Windows folder where the
// system has it and lets us create there, else the Program Files folder. The
// user's TEMP plays no part. No folder on the way may be a reparse point. The
// staging folder is always made fresh (an existing name is never reused),
// grants access to SYSTEM and Administrators only, and is held open without
// delete sharing from its creation until it is removed, so that no other
// process can prepare, rename or replace it while the elevated installer fills,
// copies and deletes it.
// Made on the worker, removed on the message thread at exit or when the
// object goes: the object has a lock of its own.

#include "platform/unique_resource.h"

#include <mutex>
#include <string>

class StagingDirectory
{
public:
    StagingDirectory() = default;
    ~StagingDirectory() { remove(); }

    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    // Makes and holds a new staging folder; its path without a trailing
    // backslash, or empty when no fresh folder could be made and held. A
    // folder this object made before is let go (not deleted).
    std::wstring make(const std::wstring& productName);

    // The folder made last and not removed; empty otherwise.
    std::wstring path() const;

    // Deletes the folder and everything in it while still holding it,
    // entering no link; then the emptied folder itself, if it is still the
    // one held since its creation (deleteHeldFolder). Silent; nothing when
    // no folder is held.
    void remove();

private:
    mutable std::mutex lock;
    std::wstring folder;
    platform::UniqueFolderHold hold;
};
