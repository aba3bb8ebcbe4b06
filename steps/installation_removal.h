#pragma once
// Removes what an installation's record lists (tool/install_record.h): for
// the uninstaller, and for an installation that moves to another directory.
// The files that are still as they were placed (size and CRC-32), then the
// folders once empty, the deepest first; the per-user files; the registry
// values, then the keys once empty; the shortcuts. Each shortcut and
// per-user file also takes the folders above it that it leaves empty, up to
// the user's own folder it lies in (the desktop, the Start menu's Programs,
// the local application data, TEMP). A file the user changed, or anything
// else in a recorded place, stays, and so do the folders and keys that hold
// what the installation did not put there. The desktop user's
// HKEY_CURRENT_USER values, shortcuts and per-user files are removed as that
// user (desktop_user.h); another user's are out of reach and stay, as every
// user's do when there is no desktop user. The all-users shortcuts are
// removed with our rights. Nothing is followed through a link: every
// deletion goes through a handle that shows what it opened (tool/paths.h).
// What is gone already counts as removed, so a run that was killed or
// refused is completed by the next. The caller holds the installation
// directory as trusted while this works. Any thread; it blocks it.

#include "tool/held_directory.h"
#include "tool/install_record.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace steps
{

struct LeftInPlace
{
    enum class Reason
    {
        changed,      // not as the installation made it, or something else in its place
        holdsOthers,  // a folder or key holding what the installation did not put there
        otherUser,    // another user's, or any user's when there is no desktop user
        outside,      // a place the installation never writes to: never touched
        refused       // the system refused (held open, no access): a later run may remove it
    };
    std::wstring entry;  // the record's kind and what it names: "file 0.1.6\a.txt"
    Reason reason;
};

// Entries done, of all the record lists; on the calling thread after each.
using RemovalProgress = std::function<void(std::size_t done, std::size_t total)>;

// What stays of what `record` lists, each once with its reason; empty when
// everything is gone. `held` must hold `installDirectory` (a full path);
// without that nothing in the directory is touched (all of it refused).
std::vector<LeftInPlace> removeRecordedInstallation(const std::wstring& installDirectory,
                                                    const tool::HeldDirectory& held, const tool::InstallRecord& record,
                                                    const RemovalProgress& progress = {});

// True when one of `left` is worth another run: the system refused it.
bool anyRefused(const std::vector<LeftInPlace>& left);

}  // namespace steps
