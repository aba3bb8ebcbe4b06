#pragma once
// Programs this test starts: a child it holds, or a host program.

#include "platform/unique_resource.h"

#include <optional>
#include <string>

namespace testsupport
{

// A started program: `program` quoted, a space, then `arguments`; it runs in
// `workingDirectory`, or in ours when that is empty. One still running when
// the object ends is terminated.
class ChildProcess
{
public:
    explicit ChildProcess(const std::wstring& program, const std::wstring& arguments = {},
                          const std::wstring& workingDirectory = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process.isValid(); }
    DWORD id() const { return processId; }
    HANDLE handle() const { return process.get(); }
    bool isRunning() const;
    // The exit code, or nothing when the process has not ended within the time.
    std::optional<DWORD> waitForExit(DWORD milliseconds) const;
    void kill() const;

private:
    platform::UniqueHandle process;
    DWORD processId = 0;
};

// Starts a host program (a Unix path behind Z:) in `folder`. Wine hands back
// no process handle to wait for: what the program does is the signal.
bool runHostProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder);

}  // namespace testsupport
