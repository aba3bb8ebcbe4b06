#pragma once
// A program run as deployment tools run it: without a window, ending with
// the code that says how it went.

#include "platform/windows_base.h"

#include <optional>
#include <string>

namespace testsupport
{

// A visible top-level window of the process (a page's, a message box's), or
// null.
HWND visibleWindowOf(DWORD processId);

// The exit code of `program` started with `arguments`, watching meanwhile
// whether it ever shows a window; nothing when it did not end within
// generousWait (it is then ended).
std::optional<DWORD> unattendedExitCode(const std::wstring& program, const std::wstring& arguments,
                                        bool& showedAWindow);

}  // namespace testsupport
