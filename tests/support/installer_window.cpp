#include "tests/support/installer_window.h"

#include "tests/support/files.h"

#include <shlobj.h>

namespace testsupport
{
namespace
{

struct WindowSearch
{
    DWORD owner;
    HWND window;
};

BOOL CALLBACK matchInstallerWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    wchar_t title[64] = {};
    DWORD owner = 0;
    ::GetWindowTextW(window, title, 64);
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->owner || std::wstring(title) != installerTitle || !::IsWindowVisible(window))
        return TRUE;
    search->window = window;
    return FALSE;
}

}  // namespace

HWND installerWindow(DWORD processId)
{
    WindowSearch search{processId, nullptr};
    ::EnumWindows(&matchInstallerWindow, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

HWND waitForInstallerWindow(DWORD processId, DWORD milliseconds)
{
    HWND window = nullptr;
    eventually([&] { return (window = installerWindow(processId)) != nullptr; }, milliseconds);
    return window;
}

FinishedViewWatch::FinishedViewWatch(const std::string& program)
{
    const std::string name = program.substr(program.find_last_of("/\\") + 1);
    const std::string stem = name.substr(0, name.rfind('.'));
    wchar_t local[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, local, CSIDL_LOCAL_APPDATA, FALSE);
    log = std::wstring(local) + L"\\Tavrenco\\Plovix\\log\\" + std::wstring(stem.begin(), stem.end()) + L".log";
    from = readFile(log).size();
}

bool FinishedViewWatch::shown() const
{
    const std::string text = readFile(log);
    return text.size() > from && text.find("installed into", from) != std::string::npos;
}

std::wstring FinishedViewWatch::stagingFolder() const
{
    const std::string text = readFile(log);
    const std::string mark = "log:staging folder: ";
    const size_t found = text.size() > from ? text.find(mark, from) : std::string::npos;
    if (found == std::string::npos)
        return {};
    const size_t start = found + mark.size();
    const std::string line = text.substr(start, text.find_first_of(",\r\n", start) - start);
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring path(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), path.data(), length);
    return path;
}

}  // namespace testsupport
