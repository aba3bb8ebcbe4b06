#include "platform/win32_api.h"

#include <ntsecapi.h>
#include <shlwapi.h>

namespace platform
{
namespace
{

int WINAPI shCreateDirectoryMissing(HWND, PCWSTR)
{
    return ERROR_PROC_NOT_FOUND;
}

decltype(Win32Api::SHCreateDirectory) lookUpSHCreateDirectory()
{
    HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
    if (shell == nullptr)
        shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC proc = shell != nullptr ? ::GetProcAddress(shell, MAKEINTRESOURCEA(165)) : nullptr;
    if (proc == nullptr)
        return &shCreateDirectoryMissing;
    return reinterpret_cast<decltype(Win32Api::SHCreateDirectory)>(reinterpret_cast<void*>(proc));
}

BOOL WINAPI createProcessWithTokenMissing(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                          LPPROCESS_INFORMATION)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

decltype(Win32Api::CreateProcessWithTokenW) lookUpCreateProcessWithToken()
{
    // The installer imports from advapi32 already, so it is always loaded.
    const HMODULE advapi = ::GetModuleHandleW(L"advapi32.dll");
    FARPROC proc = advapi != nullptr ? ::GetProcAddress(advapi, "CreateProcessWithTokenW") : nullptr;
    if (proc == nullptr)
        return &createProcessWithTokenMissing;
    return reinterpret_cast<decltype(Win32Api::CreateProcessWithTokenW)>(reinterpret_cast<void*>(proc));
}

BOOL WINAPI setProcessMitigationPolicyMissing(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

decltype(Win32Api::SetProcessMitigationPolicy) lookUpSetProcessMitigationPolicy()
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel != nullptr ? ::GetProcAddress(kernel, "SetProcessMitigationPolicy") : nullptr;
    if (proc == nullptr)
        return &setProcessMitigationPolicyMissing;
    return reinterpret_cast<decltype(Win32Api::SetProcessMitigationPolicy)>(reinterpret_cast<void*>(proc));
}

Win32Api realApi()
{
    Win32Api api;
#define PLOVIX_WIN32(name) api.name = &::name;
#define PLOVIX_WIN32_AS(name, type, source) api.name = source;
#include "platform/win32_functions.inc"
#undef PLOVIX_WIN32
#undef PLOVIX_WIN32_AS
    return api;
}

} // namespace

Win32Api& win32()
{
    static Win32Api api = realApi();
    return api;
}

} // namespace platform
