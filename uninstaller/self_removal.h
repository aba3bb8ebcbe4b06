#pragma once
// The uninstaller's own end. A running program's file can be renamed but
// not deleted, and its folder not before it. So the program is renamed
// aside in its folder, to a name no installation uses (a new installation
// before the restart then keeps its own uninstaller), and Windows is asked
// to delete it and then the folder, only if it is empty by then, when it
// next starts (MOVEFILE_DELAY_UNTIL_REBOOT: the Session Manager does it
// before anyone logs on; only administrators may ask). Any thread.

#include <string>

namespace uninstaller
{

// `self`: this program's full path, in `directory`. True when the rename
// and both deletions were asked for; a network share has no deletion at
// restart, and the program then stays under its new name.
bool removeAtRestart(const std::wstring& self, const std::wstring& directory);

// True when `directory` holds nothing but `self` and programs renamed aside
// by earlier runs: what a run killed between the record's deletion and its
// own end leaves, for the next one to finish with removeAtRestart.
bool isLeftAlone(const std::wstring& self, const std::wstring& directory);

}  // namespace uninstaller
