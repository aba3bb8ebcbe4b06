#pragma once
// What the uninstaller's arguments ask for, and the exit codes of an
// unattended run. Pure: the arguments as the system splits them.

#include <string>
#include <vector>

namespace uninstaller
{

// The numbers deployment tools map, the unattended installer's where they
// mean the same.
enum UninstallExitCode
{
    uninstallRemoved = 0,
    uninstallDirectoryRefused = 267,   // others could change the directory
    uninstallFailed = 1603,            // something could not be removed: a rerun goes on
    uninstallNothingRecorded = 1605,   // no installation record beside the uninstaller
    uninstallRecordUnreadable = 1610,  // a record that is not one whole record
    uninstallAnotherRun = 1618,        // an installer or uninstaller runs in this session
    uninstallBadSwitch = 1639
};

struct UninstallCommandLine
{
    // /S, /SILENT or /VERYSILENT.
    bool unattended = false;
    // /?
    bool help = false;
    // The first argument that is no switch of ours; empty when every one was
    // understood. Only an unattended run refuses it.
    std::wstring refused;

    bool refusesUnattendedRun() const { return unattended && (help || !refused.empty()); }
};

// Switches anywhere after the program path, in any case; arguments[0] is
// the program.
UninstallCommandLine readUninstallCommandLine(const std::vector<std::wstring>& arguments);

// What /? shows: the switches and the exit codes.
std::wstring uninstallCommandLineHelp();

}  // namespace uninstaller
