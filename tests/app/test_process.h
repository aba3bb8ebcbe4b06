#pragma once
// Starting and watching real child processes from a test.

#include "platform/unique_resource.h"

#include <string>

struct ChildProcess
{
    platform::UniqueHandle process;
    DWORD id = 0;
};

// Starts `commandLine` (program path quoted by the caller); false on failure.
inline bool startProcess(const std::wstring& commandLine, ChildProcess& child)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::wstring buffer = commandLine;
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    platform::UniqueHandle thread(info.hThread);
    child.process.reset(info.hProcess);
    child.id = info.dwProcessId;
    return true;
}

// The exit code once the process has ended within `milliseconds`, else STILL_ACTIVE.
inline DWORD waitForExit(const ChildProcess& child, DWORD milliseconds)
{
    if (::WaitForSingleObject(child.process.get(), milliseconds) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(child.process.get(), &code);
    return code;
}

// A Unix path of the build tree as Wine's Z: drive shows it.
inline std::wstring windowsPathOf(const char* unixPath)
{
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p != '\0'; ++p)
        path += (*p == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}
