#include "tests/support/processes.h"

#include "tests/support/waiting.h"

namespace testsupport
{

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& arguments,
                           const std::wstring& workingDirectory)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    const wchar_t* folder = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info))
        return;
    process.reset(info.hProcess);
    platform::UniqueHandle thread(info.hThread);
    processId = info.dwProcessId;
}

ChildProcess::~ChildProcess()
{
    if (!isRunning())
        return;
    kill();
    waitForExit(generousWait);
}

bool ChildProcess::isRunning() const
{
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ChildProcess::waitForExit(DWORD milliseconds) const
{
    DWORD code = 0;
    if (!process || ::WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0
        || !::GetExitCodeProcess(process.get(), &code))
        return std::nullopt;
    return code;
}

void ChildProcess::kill() const
{
    ::TerminateProcess(process.get(), 1);
}

bool runHostProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                          &info))
        return false;
    const platform::UniqueHandle process(info.hProcess);
    const platform::UniqueHandle thread(info.hThread);
    return true;
}

}  // namespace testsupport
