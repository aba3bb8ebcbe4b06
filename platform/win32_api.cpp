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

// A function of a DLL that every process of ours has loaded (the installer
// imports from advapi32 and kernel32), or `missing` where the system lacks it.
template <typename Function>
Function exportOf(const wchar_t* module, const char* name, Function missing)
{
    const HMODULE loaded = ::GetModuleHandleW(module);
    const FARPROC proc = loaded != nullptr ? ::GetProcAddress(loaded, name) : nullptr;
    return proc != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(proc)) : missing;
}

decltype(Win32Api::CreateProcessWithTokenW) lookUpCreateProcessWithToken()
{
    return exportOf(L"advapi32.dll", "CreateProcessWithTokenW", &createProcessWithTokenMissing);
}

BOOL WINAPI setProcessMitigationPolicyMissing(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

decltype(Win32Api::SetProcessMitigationPolicy) lookUpSetProcessMitigationPolicy()
{
    return exportOf(L"kernel32.dll", "SetProcessMitigationPolicy", &setProcessMitigationPolicyMissing);
}

HANDLE WINAPI createBoundaryDescriptorMissing(LPCWSTR, ULONG)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI addSidToBoundaryDescriptorMissing(HANDLE*, PSID)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

VOID WINAPI deleteBoundaryDescriptorMissing(HANDLE) {}

HANDLE WINAPI createPrivateNamespaceMissing(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HANDLE WINAPI openPrivateNamespaceMissing(LPVOID, LPCWSTR)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOLEAN WINAPI closePrivateNamespaceMissing(HANDLE, ULONG)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

template <typename Function>
Function privateNamespaceExport(const char* name, Function missing)
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr || ::GetProcAddress(kernel, "CreatePrivateNamespaceW") == nullptr)
        return missing;
    return exportOf(L"kernel32.dll", name, missing);
}

const char* CDECL wineVersionMissing()
{
    return nullptr;
}

decltype(Win32Api::wine_get_version) lookUpWineVersion()
{
    return exportOf(L"ntdll.dll", "wine_get_version", &wineVersionMissing);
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

}  // namespace

Win32Api& win32()
{
    static Win32Api api = realApi();
    return api;
}

}  // namespace platform
