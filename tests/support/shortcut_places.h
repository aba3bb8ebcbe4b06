#pragma once

#include <string>

namespace testsupport
{

// Where the installer puts its two shortcuts.
std::wstring programsFolder();
std::wstring desktopLink();
std::wstring startMenuLink();
// And where they go when there is no desktop user.
std::wstring allUsersProgramsFolder();
std::wstring allUsersDesktopLink();
std::wstring allUsersStartMenuLink();

}  // namespace testsupport
