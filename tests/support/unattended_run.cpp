#include "tests/support/unattended_run.h"

#include "tests/support/processes.h"
#include "tests/support/waiting.h"

namespace testsupport
{

namespace
{

struct VisibleWindowSearch
{
    DWORD owner;
    HWND found;
};

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<VisibleWindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->owner && ::IsWindowVisible(window))
        search->found = window;
    return TRUE;
}

}  // namespace

HWND visibleWindowOf(DWORD processId)
{
    VisibleWindowSearch search{processId, nullptr};
    ::EnumWindows(&findVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<DWORD> unattendedExitCode(const std::wstring& program, const std::wstring& arguments, bool& showedAWindow)
{
    const ChildProcess child(program, arguments);
    if (!child.started())
        return std::nullopt;
    showedAWindow = false;
    for (DWORD waited = 0; waited < generousWait; waited += 20)
    {
        if (std::optional<DWORD> code = child.waitForExit(20))
            return code;
        showedAWindow = showedAWindow || visibleWindowOf(child.id()) != nullptr;
    }
    child.kill();
    return std::nullopt;
}

}  // namespace testsupport
