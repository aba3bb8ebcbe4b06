#pragma once
// One removal of an installation, on the worker, as an object whose steps
// share its state: the running product stopped; what the record lists
// removed (installation_removal.h); both shortcuts and the registry records,
// also where the record does not list them; and only when the system
// refused nothing, the uninstall entry, then the record, then this program
// itself (self_removal.h). Each step removes only what is still there, so a
// run that was killed or refused something is completed by the next: the
// record, which that run reads, and the entry, through which Apps & Features
// offers it, go last. What stays (changed or added files, another user's
// entries) is logged.

#include "steps/installation_removal.h"
#include "tool/held_directory.h"
#include "tool/install_record.h"

#include <string>
#include <vector>

namespace uninstaller
{

struct UninstallResult
{
    bool complete = false;  // all gone but what stays by design
    bool keptSome = false;  // what the user changed or added, or another user's, stays
};

class UninstallRun
{
public:
    // `directory` is held by `held`; `self` is this program's full path in it.
    UninstallRun(std::wstring directory, std::wstring self, const tool::HeldDirectory& held,
                 const tool::InstallRecord& record, steps::RemovalProgress progress);

    UninstallResult run();

private:
    // The record without this program, the record itself and the uninstall
    // entry, which go last, on their own.
    tool::InstallRecord listedBeforeTheEnd() const;
    void removeListed();
    void removeKnownRecords();
    bool removeLastRecords();
    void removeSelf();
    void logLeft() const;

    const std::wstring directory;
    const std::wstring self;
    const tool::HeldDirectory& held;
    const tool::InstallRecord& record;
    const steps::RemovalProgress progress;
    std::vector<steps::LeftInPlace> left;
    bool refused = false;
};

}  // namespace uninstaller
