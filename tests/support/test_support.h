#pragma once
// Helpers that several test programs share: scratch folders and files,
// started processes, environment variables, polling, the marker files that
// the sample programs write, the installer's window and shortcuts, and a
// scratch registry. Everything here calls Windows directly, never through
// the code under test.

#include "platform/unique_resource.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace testsupport
{

// Wine on a busy machine: a limit that only bounds a hang.
constexpr DWORD generousWait = 30000;

// Polls `condition` every 20 ms for up to `milliseconds`; its last answer.
bool eventually(const std::function<bool()>& condition, DWORD milliseconds = generousWait);

// Runs its action when the scope ends, also when an assertion ends a test
// early.
class AtScopeEnd
{
public:
    explicit AtScopeEnd(std::function<void()> action) : action(std::move(action)) {}
    ~AtScopeEnd() { action(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> action;
};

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

// Sets a variable of the user's own environment (HKEY_CURRENT_USER\Environment,
// which an environment block made from the user's token holds) and removes it
// again at the end. A program started with such a block sees it; one that
// inherits ours does not.
class ScopedUserEnvironmentVariable
{
public:
    ScopedUserEnvironmentVariable(const wchar_t* name, const std::wstring& value);
    ~ScopedUserEnvironmentVariable();
    ScopedUserEnvironmentVariable(const ScopedUserEnvironmentVariable&) = delete;
    ScopedUserEnvironmentVariable& operator=(const ScopedUserEnvironmentVariable&) = delete;

private:
    std::wstring name;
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

// Starts a host program (a Unix path behind Z:) in `folder`. Wine hands back
// no process handle to wait for: what the program does is the signal.
bool runHostProgram(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder);

// A symbolic link that the host's ln makes, as an unprivileged process could
// plant a junction (Wine makes none; it shows a host link as a reparse point
// to path queries, not through a handle, and opens what it names). `target`
// is relative to `folder`, its parts joined by "/". The host's rm removes the
// link, never what it names, at the end.
class HostSymlink
{
public:
    HostSymlink(const std::wstring& folder, const std::wstring& name, const std::wstring& target);
    ~HostSymlink();
    HostSymlink(const HostSymlink&) = delete;
    HostSymlink& operator=(const HostSymlink&) = delete;

    // True once the link shows as a reparse point.
    bool made() const { return isMade; }
    const std::wstring& path() const { return link; }

private:
    std::wstring folder;
    std::wstring name;
    std::wstring link;
    bool isMade = false;
};

// The key=value lines of a marker that a sample program wrote (UTF-8).
std::map<std::wstring, std::wstring> readMarker(const std::wstring& path);

// The same, waited for while the sample program may still be writing it: it
// appears whole (written under another name, then renamed), but the rename's
// own handle refuses readers for a moment, which a slow machine can meet.
// Empty when it never becomes readable.
std::map<std::wstring, std::wstring> writtenMarker(const std::wstring& path);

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

// Where the installer puts its two shortcuts.
std::wstring programsFolder();
std::wstring desktopLink();
std::wstring startMenuLink();
// And where they go when there is no desktop user.
std::wstring allUsersProgramsFolder();
std::wstring allUsersDesktopLink();
std::wstring allUsersStartMenuLink();

// The installer makes its staging folders inside the installation
// directory: the names of those in `directory` (Install-Plovix-*). A check
// that none is left should also see one there while the installer runs, or
// in its log (FinishedViewWatch::stagingFolder), or it passes unseen.
std::set<std::wstring> stagingFolders(const std::wstring& directory);

// The full path of the staging folder made in `directory` since `before`
// was listed; empty when there is not exactly one.
std::wstring newStagingFolder(const std::wstring& directory, const std::set<std::wstring>& before);

// The installer's window title.
inline constexpr wchar_t installerTitle[] = L"Plovix0.1.6安装程序";

// The visible window titled installerTitle of a process, or nullptr.
HWND installerWindow(DWORD processId);

// installerWindow once it shows, or nullptr after `milliseconds`.
HWND waitForInstallerWindow(DWORD processId, DWORD milliseconds = generousWait);

// Points HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process at two
// empty scratch keys, so that each test starts from a machine without
// records, and deletes them at the end.
class RedirectedRegistry
{
public:
    RedirectedRegistry()
    {
        scratchPath = L"Software\\PlovixTests\\" + std::to_wstring(::GetCurrentProcessId());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        // Both keys first: once HKEY_CURRENT_USER is redirected, it no longer
        // leads to the real one.
        createScratchKey(L"\\user", currentUser);
        createScratchKey(L"\\machine", localMachine);
        if (!isActive() || ::RegOverridePredefKey(HKEY_CURRENT_USER, currentUser.get()) != ERROR_SUCCESS
            || ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, localMachine.get()) != ERROR_SUCCESS)
            redirected = false;
    }
    ~RedirectedRegistry()
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        currentUser.reset();
        localMachine.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\PlovixTests");  // only once empty
    }
    RedirectedRegistry(const RedirectedRegistry&) = delete;
    RedirectedRegistry& operator=(const RedirectedRegistry&) = delete;

    bool isActive() const { return redirected && currentUser && localMachine; }

private:
    void createScratchKey(const wchar_t* name, platform::UniqueRegistryKey& key)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, (scratchPath + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          key.put(), nullptr);
    }

    bool redirected = true;
    std::wstring scratchPath;
    platform::UniqueRegistryKey currentUser;
    platform::UniqueRegistryKey localMachine;
};

// A registry value as stored, read without the code under test.
struct StoredValue
{
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ data without its terminating NUL
    DWORD bytes = 0;
};

inline std::optional<StoredValue> storedValue(HKEY root, const std::wstring& key, const std::wstring& name)
{
    platform::UniqueRegistryKey opened;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS)
        return std::nullopt;
    StoredValue value;
    wchar_t data[2048] = {};
    value.bytes = sizeof(data);
    if (::RegQueryValueExW(opened.get(), name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                           &value.bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    if (value.type == REG_SZ && value.bytes >= sizeof(wchar_t))
        value.text.assign(data, value.bytes / sizeof(wchar_t) - 1);
    return value;
}

inline bool storeRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                     DWORD bytes)
{
    platform::UniqueRegistryKey opened;
    return ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(), nullptr)
            == ERROR_SUCCESS
        && ::RegSetValueExW(opened.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes)
            == ERROR_SUCCESS;
}

inline bool storeText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text)
{
    return storeRaw(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

} // namespace testsupport
