#include "tests/support/test_support.h"

#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace testsupport
{

bool eventually(const std::function<bool()>& condition, DWORD milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::wstring temporaryFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder(temp, length <= MAX_PATH ? length : 0);
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

bool pathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void makeTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path), ignored);
}

void removeTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

bool writeFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring thisProgram()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring besideTest(const std::wstring& name)
{
    const std::wstring program = thisProgram();
    return program.substr(0, program.rfind(L'\\')) + L"\\" + name;
}

std::wstring windowsPathOf(const char* unixPath)
{
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p != '\0'; ++p)
        path += (*p == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

ScratchFolder::ScratchFolder(const std::wstring& prefix)
{
    static unsigned counter = 0;
    do
        folder = temporaryFolder() + L"\\" + prefix + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
    while (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() == ERROR_ALREADY_EXISTS);
}

ScratchFolder::~ScratchFolder()
{
    removeTree(folder);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value) : name(name)
{
    constexpr DWORD capacity = 32768;
    std::wstring buffer(capacity, L'\0');
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), capacity);
    // A variable set to "" reads as length 0 too; only the error tells it apart.
    hadPrevious = length < capacity && (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND);
    previous.assign(buffer.data(), hadPrevious ? length : 0);
    ::SetEnvironmentVariableW(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    ::SetEnvironmentVariableW(name.c_str(), hadPrevious ? previous.c_str() : nullptr);
}

ScopedUserEnvironmentVariable::ScopedUserEnvironmentVariable(const wchar_t* name, const std::wstring& value)
    : name(name)
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

ScopedUserEnvironmentVariable::~ScopedUserEnvironmentVariable()
{
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", name.c_str());
}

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

std::map<std::wstring, std::wstring> writtenMarker(const std::wstring& path)
{
    std::map<std::wstring, std::wstring> fields;
    eventually([&] {
        fields = readMarker(path);
        return !fields.empty();
    });
    return fields;
}

namespace
{

bool isReparsePoint(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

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

HostSymlink::HostSymlink(const std::wstring& folder, const std::wstring& name, const std::wstring& target)
    : folder(folder), name(name), link(folder + L"\\" + name)
{
    isMade = runHostProgram(L"Z:\\bin\\ln", L"-s \"" + target + L"\" \"" + name + L"\"", folder)
             && eventually([this] { return isReparsePoint(link); });
}

// A Windows program could not delete the link itself (Wine opens what it
// names), and a scratch folder's removal would never end with it inside.
HostSymlink::~HostSymlink()
{
    if (isMade && runHostProgram(L"Z:\\bin\\rm", L"\"" + name + L"\"", folder))
        eventually([this] {
            WIN32_FIND_DATAW found = {};
            const HANDLE search = ::FindFirstFileW(link.c_str(), &found);
            if (search == INVALID_HANDLE_VALUE)
                return true;
            ::FindClose(search);
            return false;
        });
}

bool ChildProcess::isRunning() const
{
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ChildProcess::waitForExit(DWORD milliseconds) const
{
    DWORD code = 0;
    if (!process || ::WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.get(), &code))
        return std::nullopt;
    return code;
}

void ChildProcess::kill() const
{
    ::TerminateProcess(process.get(), 1);
}

std::map<std::wstring, std::wstring> readMarker(const std::wstring& path)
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

} // namespace

HWND installerWindow(DWORD processId)
{
    WindowSearch search{processId, nullptr};
    ::EnumWindows(&matchInstallerWindow, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

std::wstring programsFolder()
{
    PWSTR path = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &path);
    const platform::UniqueCoTaskMemory owned(path);
    return path != nullptr ? path : L"";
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

std::wstring desktopLink()
{
    wchar_t desktop[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE);
    return std::wstring(desktop) + L"\\Plovix.lnk";
}

std::wstring startMenuLink()
{
    return programsFolder() + L"\\Tavrenco\\Plovix\\Plovix.lnk";
}

std::wstring allUsersProgramsFolder()
{
    PWSTR path = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_CommonPrograms, 0, nullptr, &path);
    const platform::UniqueCoTaskMemory owned(path);
    return path != nullptr ? path : L"";
}

std::wstring allUsersDesktopLink()
{
    wchar_t desktop[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE);
    return std::wstring(desktop) + L"\\Plovix.lnk";
}

std::wstring allUsersStartMenuLink()
{
    return allUsersProgramsFolder() + L"\\Tavrenco\\Plovix\\Plovix.lnk";
}

std::set<std::wstring> stagingFolders(const std::wstring& directory)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = ::FindFirstFileW((directory + L"\\Install-Plovix-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            names.insert(found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::wstring newStagingFolder(const std::wstring& directory, const std::set<std::wstring>& before)
{
    std::vector<std::wstring> made;
    for (const std::wstring& name : stagingFolders(directory))
        if (before.count(name) == 0)
            made.push_back(name);
    return made.size() == 1 ? directory + L"\\" + made.front() : std::wstring();
}

HWND waitForInstallerWindow(DWORD processId, DWORD milliseconds)
{
    HWND window = nullptr;
    eventually([&] { return (window = installerWindow(processId)) != nullptr; }, milliseconds);
    return window;
}

} // namespace testsupport
