#pragma once
// Helpers that several test programs share: scratch folders and files,
// started processes, environment variables, polling, and the marker files
// that the sample programs write. Everything here calls Windows directly,
// never through the code under test.

#include "platform/unique_resource.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace testsupport
{

// Wine on a busy machine: a limit that only bounds a hang.
constexpr DWORD generousWait = 30000;

// Polls `condition` every 20 ms for up to `milliseconds`; its last answer.
bool eventually(const std::function<bool()>& condition, DWORD milliseconds = generousWait);

// The temporary folder, without its trailing backslash.
std::wstring temporaryFolder();

bool pathExists(const std::wstring& path);
void makeTree(const std::wstring& path);
void removeTree(const std::wstring& path);
bool writeFile(const std::wstring& path, const std::string& bytes);
// The whole file, or an empty string when it cannot be read.
std::string readFile(const std::wstring& path);

// The test program's own file, to start it again as a child.
std::wstring thisProgram();

// A file of the folder the test program runs from.
std::wstring besideTest(const std::wstring& name);

// A build-tree path given as its Unix path, as Wine's Z: drive shows it.
std::wstring windowsPathOf(const char* unixPath);

// A fresh folder under the temporary folder, removed with its contents at
// the end. The name starts with `prefix`; give one with a space to test
// paths with spaces.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::wstring& prefix = L"plovix-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return folder; }
    std::wstring file(const std::wstring& name) const { return folder + L"\\" + name; }

private:
    std::wstring folder;
};

// Sets (or, given nullptr, removes) an environment variable that children
// inherit, and restores the earlier state at the end.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name;
    std::wstring previous;
    bool hadPrevious = false;
};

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

// The key=value lines of a marker that a sample program wrote (UTF-8).
std::map<std::wstring, std::wstring> readMarker(const std::wstring& path);

// Where the installer puts its two shortcuts.
std::wstring programsFolder();
std::wstring desktopLink();
std::wstring startMenuLink();

// The installer's window title.
inline constexpr wchar_t installerTitle[] = L"Plovix0.1.6安装程序";

// The visible window titled installerTitle of a process, or nullptr.
HWND installerWindow(DWORD processId);

// installerWindow once it shows, or nullptr after `milliseconds`.
HWND waitForInstallerWindow(DWORD processId, DWORD milliseconds = generousWait);

} // namespace testsupport
