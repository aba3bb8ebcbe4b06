#pragma once
// What the installer's arguments ask for: the run mode, and the switches of
// an unattended run. Pure: the arguments as the system splits them.

#include <optional>
#include <string>
#include <vector>

namespace installer
{

// How the installer was started; the values are the exit codes of the
// run-mode probe in the tests.
enum class RunMode
{
    interactive = 0,
    update = 1  // "update" as the first argument: no directory view
};

// The exit codes of an unattended run: the numbers deployment tools map.
enum UnattendedExitCode
{
    unattendedInstalled = 0,
    unattendedNotEnoughSpace = 112,
    unattendedInvalidDirectory = 267,
    unattendedFailed = 1603,
    unattendedAnotherInstaller = 1618,
    unattendedPackageDamaged = 1620,
    unattendedLogNotOpened = 1622,
    unattendedNewerInstalled = 1638,
    unattendedBadSwitch = 1639
};

struct CommandLine
{
    // "update", anywhere.
    bool update = false;
    // /S, /SILENT, /VERYSILENT, /quiet, /qn, --silent or -s.
    bool unattended = false;
    // /?
    bool help = false;
    // /ALLOWDOWNGRADE: an older version than the installed one is no
    // reason to stop.
    bool allowDowngrade = false;
    // /NOICONS: no shortcut is made.
    bool withoutShortcuts = false;
    // /DIR=<path> (or /D=<path>) and /LOG=<file>, as given.
    std::optional<std::wstring> directory;
    std::optional<std::wstring> logFile;
    // The first argument that is no switch of ours, or one of ours that is
    // malformed or given twice; empty when every argument was understood.
    // Only an unattended run refuses it: an interactive one ignores it, as
    // it always ignored arguments it did not know.
    std::wstring refused;

    // An unattended run that must do nothing and end with
    // unattendedBadSwitch: it asks for what no one will see (/?), or has a
    // switch it cannot follow.
    bool refusesUnattendedRun() const { return unattended && (help || !refused.empty()); }
};

// Switches are read anywhere after the program path, ignoring case;
// arguments[0] is the program. Of the switches other installers take by
// habit, those that ask for nothing this installer would otherwise do
// (/NORESTART, /SUPPRESSMSGBOXES, /SP-, /NOCANCEL, /NORUN) are understood
// and change nothing.
CommandLine readCommandLine(const std::vector<std::wstring>& arguments);

// The command line as the system gives it, with a last "/D=<path>" taken
// off: that switch runs unquoted to the end of the line, spaces and all,
// which the system's splitting would cut at each space. `head` is the rest,
// to be split as usual; `directory` is the path, its last blanks dropped,
// empty when there is no such switch. Only a "/D=" that starts an argument
// outside quotes counts, and never within the program's path.
struct TrailingDirectory
{
    std::wstring head;
    std::optional<std::wstring> directory;
};
TrailingDirectory splitTrailingDirectory(const std::wstring& commandLine);

// What /? shows: the switches and the exit codes.
std::wstring commandLineHelp();

}  // namespace installer
