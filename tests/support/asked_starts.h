#pragma once
// Every process start asked for through the Win32 table, by any route, while
// an AskedStarts lives: the token (null: the caller's own), the program and
// the command line. Each is refused, so nothing is started. One at a time.

#include "platform/win32_api.h"

#include <string>
#include <vector>

namespace testsupport
{

struct AskedStart
{
    HANDLE token;
    std::wstring application;
    std::wstring commandLine;
};

class AskedStarts
{
public:
    AskedStarts()
    {
        asked().clear();
        auto& api = platform::win32();
        api.CreateProcessW = &plain;
        api.CreateProcessAsUserW = &asUser;
        api.CreateProcessWithTokenW = &withToken;
    }

    const std::vector<AskedStart>& list() const { return asked(); }

private:
    static std::vector<AskedStart>& asked()
    {
        static std::vector<AskedStart> starts;
        return starts;
    }

    static BOOL refuse(HANDLE token, LPCWSTR application, LPCWSTR commandLine)
    {
        asked().push_back(
            {token, application != nullptr ? application : L"", commandLine != nullptr ? commandLine : L""});
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    static BOOL WINAPI plain(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                             BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION)
    {
        return refuse(nullptr, application, commandLine);
    }
    static BOOL WINAPI asUser(HANDLE token, LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                              LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                              LPPROCESS_INFORMATION)
    {
        return refuse(token, application, commandLine);
    }
    static BOOL WINAPI withToken(HANDLE token, DWORD, LPCWSTR application, LPWSTR commandLine, DWORD, LPVOID, LPCWSTR,
                                 LPSTARTUPINFOW, LPPROCESS_INFORMATION)
    {
        return refuse(token, application, commandLine);
    }

    platform::ScopedWin32Override restore;
};

}  // namespace testsupport
