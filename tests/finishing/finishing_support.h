#pragma once
// Shared by the finishing tests: scratch folders, a registry whose two roots
// are redirected to scratch keys, started processes and the sample
// programs' marker files. Everything here calls Windows directly, never
// through the code under test.

#include "platform/unique_resource.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace finishing
{

// Wine on a busy machine: generous limits that only bound a hang.
constexpr DWORD generousWait = 30000;

inline bool eventually(const std::function<bool()>& condition, DWORD milliseconds = generousWait)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool pathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void removeTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

inline void makeTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path), ignored);
}

inline void writeFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::wstring temporaryFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring path = temp;
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

inline bool isProcessRunning(const wchar_t* exeName)
{
    const platform::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        if (::lstrcmpiW(entry.szExeFile, exeName) == 0)
            return true;
    return false;
}

// Wine starts its shell, explorer.exe, only once a process of the prefix
// needs the desktop; a logged-on Windows session always has it running.
inline bool ensureShellRuns()
{
    ::GetDesktopWindow();
    return eventually([] { return isProcessRunning(L"explorer.exe"); });
}

// A file copied beside the test program by the build.
inline std::wstring besideTest(const std::wstring& name)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\')) + L"\\" + name;
}

// A fresh folder under the temporary folder (its name has a space), removed
// with its contents at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        static int counter = 0;
        do
            folder = temporaryFolder() + L"\\plovix finishing " + std::to_wstring(::GetCurrentProcessId()) + L"-"
                     + std::to_wstring(++counter);
        while (pathExists(folder));
        makeTree(folder);
    }
    ~ScratchFolder() { removeTree(folder); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return folder; }
    std::wstring file(const std::wstring& name) const { return folder + L"\\" + name; }

private:
    std::wstring folder;
};

// Points HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process at two
// empty scratch keys, so that each test starts from a machine without
// records, and deletes them at the end.
class RedirectedRegistry
{
public:
    RedirectedRegistry()
    {
        scratchPath = L"Software\\PlovixFinishingTests\\" + std::to_wstring(::GetCurrentProcessId());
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
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\PlovixFinishingTests");  // only once empty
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

// Sets (or, given nullptr, removes) an environment variable that children
// inherit, and restores the earlier state at the end.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value) : name(name)
    {
        wchar_t buffer[32768] = {};
        const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
        hadPrevious = length > 0 && length < 32768;
        previous.assign(buffer, hadPrevious ? length : 0);
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnvironmentVariable() { ::SetEnvironmentVariableW(name.c_str(), hadPrevious ? previous.c_str() : nullptr); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name;
    std::wstring previous;
    bool hadPrevious = false;
};

// A started program; one still running when the object ends is terminated.
class ChildProcess
{
public:
    explicit ChildProcess(const std::wstring& program, const std::wstring& arguments = {})
    {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        std::wstring line = L"\"" + program + L"\" " + arguments;
        if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info))
            return;
        process.reset(info.hProcess);
        platform::UniqueHandle thread(info.hThread);
        processId = info.dwProcessId;
    }
    ~ChildProcess()
    {
        if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT)
        {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), generousWait);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process.isValid(); }
    DWORD id() const { return processId; }
    bool isRunning() const { return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }

    // The exit code, or nothing when the process has not ended within the time.
    std::optional<DWORD> waitForExit(DWORD milliseconds) const
    {
        DWORD code = 0;
        if (::WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0
            || !::GetExitCodeProcess(process.get(), &code))
            return std::nullopt;
        return code;
    }

private:
    platform::UniqueHandle process;
    DWORD processId = 0;
};

// The key=value lines of a marker that a sample program wrote (UTF-8).
inline std::map<std::wstring, std::wstring> readMarker(const std::wstring& path)
{
    const std::string bytes = readFile(path);
    std::wstring text(bytes.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                             static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);

    std::map<std::wstring, std::wstring> fields;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        const size_t equals = line.find(L'=');
        if (equals != std::wstring::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

} // namespace finishing
