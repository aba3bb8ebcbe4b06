#pragma once
// The installer's window in another process, and its finished view as its
// log tells it.

#include "tests/support/waiting.h"

#include <string>

namespace testsupport
{

// The installer's window title.
inline constexpr wchar_t installerTitle[] = L"Plovix0.1.6安装程序";

// The visible window titled installerTitle of a process, or nullptr.
HWND installerWindow(DWORD processId);

// installerWindow once it shows, or nullptr after `milliseconds`.
HWND waitForInstallerWindow(DWORD processId, DWORD milliseconds = generousWait);

// An installer's log watched from when this is made: the installer logs
// "installed into" in the message that shows its finished view, so once that
// line is there, a message posted to its window finds the view shown (the
// shortcuts, made before, say nothing of it). `program` is the executable's
// path as the build names it; the log is the test user's.
class FinishedViewWatch
{
public:
    explicit FinishedViewWatch(const std::string& program);
    bool shown() const;
    // The staging folder the installer logged since then ("staging folder:
    // <path>"), or empty: gone by the finished view, so only the log tells
    // where it was.
    std::wstring stagingFolder() const;

private:
    std::wstring log;
    size_t from;
};

}  // namespace testsupport
