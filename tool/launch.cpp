#include "tool/launch.h"

#include "platform/win32_api.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"

#include <cwchar>
#include <iterator>

namespace tool
{

namespace
{

using platform::UniqueHandle;
using platform::win32;

// What every launch passes besides the token; the command line is a buffer
// because the creating calls may write into it.
struct LaunchLine
{
    std::wstring workingDirectory;
    std::wstring commandLine;
    STARTUPINFOW startup = {};
    PROCESS_INFORMATION info = {};
    // The user's own variables, for a start with a user's token; null: ours.
    platform::UniqueEnvironmentBlock environment;
};

bool buildLaunchLine(const std::wstring& path, const std::wstring& arguments, LaunchLine& line)
{
    if (path.find(L'\\') == std::wstring::npos)
        return false;
    line.workingDirectory = folderOf(path);
    line.commandLine = L"\"" + path + L"\" " + arguments;
    line.startup.cb = sizeof(line.startup);
    return true;
}

// Callers only learn whether a process was created: its handles go at once.
bool closeCreated(BOOL created, const LaunchLine& line)
{
    UniqueHandle process(line.info.hProcess);
    UniqueHandle thread(line.info.hThread);
    return created != FALSE;
}

bool createAsUser(HANDLE token, const std::wstring& path, LaunchLine& line)
{
    const BOOL created = win32().CreateProcessAsUserW(token, path.c_str(), line.commandLine.data(), nullptr, nullptr,
                                                      FALSE, CREATE_UNICODE_ENVIRONMENT, line.environment.get(),
                                                      line.workingDirectory.c_str(), &line.startup, &line.info);
    return closeCreated(created, line);
}

bool createWithToken(HANDLE token, const std::wstring& path, LaunchLine& line)
{
    const BOOL created = win32().CreateProcessWithTokenW(token, 0, path.c_str(), line.commandLine.data(),
                                                         CREATE_UNICODE_ENVIRONMENT, line.environment.get(),
                                                         line.workingDirectory.c_str(), &line.startup, &line.info);
    return closeCreated(created, line);
}

}  // namespace

bool launchProcess(const std::wstring& path, const std::wstring& arguments)
{
    LaunchLine line;
    if (!buildLaunchLine(path, arguments, line))
        return false;
    const BOOL created = win32().CreateProcessW(path.c_str(), line.commandLine.data(), nullptr, nullptr, FALSE, 0,
                                                nullptr, line.workingDirectory.c_str(), &line.startup, &line.info);
    return closeCreated(created, line);
}

bool launchWithShellToken(const std::wstring& path, const std::wstring& arguments)
{
    LaunchLine line;
    if (!buildLaunchLine(path, arguments, line))
        return false;

    const auto userToken = desktopUserToken();
    if (userToken == nullptr)
        return false;
    // Built from the user's profile alone: none of our variables, which may
    // be another administrator's or a deployment tool's, reach the program.
    if (!win32().CreateEnvironmentBlock(line.environment.put(), userToken->get(), FALSE)
        || !enablePrivilege(SE_INCREASE_QUOTA_NAME))
        return false;
    if (createAsUser(userToken->get(), path, line))
        return true;
    return enablePrivilege(SE_IMPERSONATE_NAME) && createWithToken(userToken->get(), path, line);
}

bool openAddressAsDesktopUser(const std::wstring& address)
{
    constexpr wchar_t scheme[] = L"https://";
    constexpr size_t schemeLength = std::size(scheme) - 1;
    if (address.size() <= schemeLength || _wcsnicmp(address.c_str(), scheme, schemeLength) != 0)
        return false;
    for (const wchar_t c : address)
        if (c <= L' ' || c == L'"' || c == 0x7F)
            return false;

    wchar_t windows[MAX_PATH] = {};
    const UINT length = win32().GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    return launchWithShellToken(std::wstring(windows, length) + L"\\explorer.exe", address);
}

bool enablePrivilege(const wchar_t* name)
{
    auto& api = win32();
    UniqueHandle token;
    if (!api.OpenProcessToken(api.GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put()))
        return false;

    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Unchecked: only the adjustment below decides the result.
    api.LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid);
    return api.AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

}  // namespace tool
