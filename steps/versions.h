#pragma once
// The version records an earlier installation left, and how a finished
// installation shifts them and removes the oldest version folder.
// Message thread.

#include <string>

namespace steps
{

struct InstallRecords
{
    std::wstring lastVersion;          // normalised: three numbers joined by dots
    std::wstring currentVersion;       // normalised
    std::wstring previousInstallPath;  // as stored; empty when absent
};

// A stored version text through parseVersion and formatVersion. A text that
// parseVersion rejects counts like a missing one: 0.0.0.
std::wstring normaliseVersion(const std::wstring& text);

// "last", "current" and "InstallPath", all from the local machine: what they
// decide (which version folder of the machine's installation is removed,
// what HKEY_LOCAL_MACHINE's "last" becomes) is for administrators alone, and
// any process of the user may write HKEY_CURRENT_USER.
InstallRecords loadInstallRecords();

// Before writeRegistryRecords: going back to the "last" version drops
// "last"; installing the current version again changes nothing; otherwise,
// after an earlier installation, the folder of "last" is removed from the
// earlier directory (only while that directory is held as trusted,
// held_directory.h) and "last" takes the old "current". The folders of the
// old "current" and of the package version are never removed. `movesAway`:
// the installation goes into another directory than the earlier one, whose
// whole copy goes once the new one is complete; no version is then kept
// beside the new one, so "last" is dropped and no folder removed here.
void updateVersionRecords(const InstallRecords& records, bool movesAway = false);

// The version whose folder updateVersionRecords (not moving away) removes
// from the earlier directory; empty when it removes none.
std::wstring versionFolderToRemove(const InstallRecords& records);

}  // namespace steps
