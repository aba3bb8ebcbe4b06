#include "tool/desktop_shell.h"

#include "platform/win32_api.h"

#include <cwchar>
#include <string>
#include <vector>

namespace tool
{

namespace
{

using platform::UniqueHandle;
using platform::win32;

std::wstring imagePath(HANDLE process)
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (!win32().QueryFullProcessImageNameW(process, 0, path, &length))
        return {};
    return std::wstring(path, length);
}

bool isSystemExplorer(HANDLE process)
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = win32().GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const std::wstring expected = std::wstring(system, length) + L"\\explorer.exe";
    const std::wstring actual = imagePath(process);
    return !actual.empty() && _wcsicmp(actual.c_str(), expected.c_str()) == 0;
}

UniqueHandle openWindowOwner(HWND window)
{
    DWORD processId = 0;
    if (window == nullptr || win32().GetWindowThreadProcessId(window, &processId) == 0 || processId == 0)
        return {};
    return UniqueHandle(win32().OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
}

// Windows gives the desktop window to a system process, so the fall-back
// only ever finds a shell where the desktop itself is the shell's.
UniqueHandle openShellProcess()
{
    if (UniqueHandle shell = openWindowOwner(win32().GetShellWindow()))
        return shell;
    UniqueHandle desktop = openWindowOwner(win32().GetDesktopWindow());
    if (!desktop || !isSystemExplorer(desktop.get()))
        return {};
    return desktop;
}

std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    win32().GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !win32().GetTokenInformation(token, kind, buffer.data(), size, &size))
        buffer.clear();
    return buffer;
}

std::wstring sessionText(WTS_INFO_CLASS kind)
{
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    if (!win32().WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, kind, &text, &bytes))
        return {};
    const std::wstring copy = text != nullptr ? text : L"";
    win32().WTSFreeMemory(text);
    return copy;
}

bool sameName(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// The session's user is whoever logged on to it, which an elevation with
// another administrator's credentials does not change.
bool isSessionUser(HANDLE token)
{
    const std::vector<unsigned char> user = tokenInformation(token, TokenUser);
    if (user.empty())
        return false;
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!win32().LookupAccountSidW(nullptr, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, name,
                                   &nameLength, domain, &domainLength, &use))
        return false;
    return sameName(name, sessionText(WTSUserName)) && sameName(domain, sessionText(WTSDomainName));
}

// Elevated, or unknown: either way not the user's everyday token.
bool isElevated(HANDLE token)
{
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    return !win32().GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)
        || elevation.TokenIsElevated != 0;
}

bool isFullHalfOfSplitToken(HANDLE token)
{
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    return win32().GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size)
        && type == TokenElevationTypeFull;
}

UniqueHandle primaryCopy(HANDLE token)
{
    UniqueHandle copy;
    if (isElevated(token)
        || !win32().DuplicateTokenEx(token, desktopUserTokenAccess, nullptr, SecurityImpersonation, TokenPrimary,
                                     copy.put()))
        return {};
    return copy;
}

}  // namespace

UniqueHandle duplicateShellToken()
{
    const UniqueHandle shell = openShellProcess();
    UniqueHandle token;
    if (!shell || !win32().OpenProcessToken(shell.get(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put())
        || !isSessionUser(token.get()))
        return {};
    if (!isElevated(token.get()))
        return primaryCopy(token.get());
    if (!isFullHalfOfSplitToken(token.get()))
        return {};
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    if (!win32().GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof(linked), &size))
        return {};
    const UniqueHandle limited(linked.LinkedToken);
    return primaryCopy(limited.get());
}

bool processIsElevated()
{
    UniqueHandle token;
    return !win32().OpenProcessToken(win32().GetCurrentProcess(), TOKEN_QUERY, token.put()) || isElevated(token.get());
}

bool processRunsAsLocalSystem()
{
    UniqueHandle token;
    if (!win32().OpenProcessToken(win32().GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    const std::vector<unsigned char> user = tokenInformation(token.get(), TokenUser);
    return !user.empty()
        && win32().IsWellKnownSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, WinLocalSystemSid);
}

}  // namespace tool
