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
    // Exported by ordinal on the oldest systems we support, so never by name.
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

Win32Api realApi()
{
    Win32Api api;
    api.CloseHandle = &::CloseHandle;
    api.GetLastError = &::GetLastError;
    api.CreateMutexW = &::CreateMutexW;
    api.CreateEventW = &::CreateEventW;
    api.SetEvent = &::SetEvent;
    api.WaitForSingleObject = &::WaitForSingleObject;
    api.InitializeCriticalSection = &::InitializeCriticalSection;
    api.DeleteCriticalSection = &::DeleteCriticalSection;
    api.EnterCriticalSection = &::EnterCriticalSection;
    api.LeaveCriticalSection = &::LeaveCriticalSection;
    api.TlsAlloc = &::TlsAlloc;
    api.TlsFree = &::TlsFree;
    api.TlsGetValue = &::TlsGetValue;
    api.TlsSetValue = &::TlsSetValue;
    api.TerminateThread = &::TerminateThread;
    api.LocalFree = &::LocalFree;

    api.CreateFileW = &::CreateFileW;
    api.WriteFile = &::WriteFile;
    api.SetFilePointer = &::SetFilePointer;
    api.SetFilePointerEx = &::SetFilePointerEx;
    api.SetEndOfFile = &::SetEndOfFile;
    api.GetFileAttributesExW = &::GetFileAttributesExW;
    api.DeleteFileW = &::DeleteFileW;
    api.MoveFileW = &::MoveFileW;
    api.CopyFileW = &::CopyFileW;
    api.CreateDirectoryW = &::CreateDirectoryW;
    api.RemoveDirectoryW = &::RemoveDirectoryW;
    api.FindFirstFileW = &::FindFirstFileW;
    api.FindNextFileW = &::FindNextFileW;
    api.FindClose = &::FindClose;
    api.GetFileInformationByHandle = &::GetFileInformationByHandle;
    api.GetTempPathW = &::GetTempPathW;
    api.GetEnvironmentVariableW = &::GetEnvironmentVariableW;
    api.GetModuleFileNameW = &::GetModuleFileNameW;
    api.GetModuleHandleW = &::GetModuleHandleW;
    api.FindResourceW = &::FindResourceW;
    api.LoadResource = &::LoadResource;
    api.SizeofResource = &::SizeofResource;
    api.LockResource = &::LockResource;
    api.FreeResource = &::FreeResource;
    api.GetCommandLineW = &::GetCommandLineW;
    api.MultiByteToWideChar = &::MultiByteToWideChar;
    api.WideCharToMultiByte = &::WideCharToMultiByte;
    api.GetSystemTimeAsFileTime = &::GetSystemTimeAsFileTime;
    api.GetDiskFreeSpaceExW = &::GetDiskFreeSpaceExW;
    api.GetVersionExW = &::GetVersionExW;

    api.GetCurrentProcess = &::GetCurrentProcess;
    api.GetCurrentProcessId = &::GetCurrentProcessId;
    api.ProcessIdToSessionId = &::ProcessIdToSessionId;
    api.CreateToolhelp32Snapshot = &::CreateToolhelp32Snapshot;
    api.Process32FirstW = &::Process32FirstW;
    api.Process32NextW = &::Process32NextW;
    api.OpenProcess = &::OpenProcess;
    api.TerminateProcess = &::TerminateProcess;
    api.CreateProcessW = &::CreateProcessW;

    api.beginthreadex = &::_beginthreadex;

    api.CreateWindowExW = &::CreateWindowExW;
    api.DestroyWindow = &::DestroyWindow;
    api.SetWindowLongPtrW = &::SetWindowLongPtrW;
    api.GetWindowLongPtrW = &::GetWindowLongPtrW;
    api.DefWindowProcW = &::DefWindowProcW;
    api.PostMessageW = &::PostMessageW;
    api.PeekMessageW = &::PeekMessageW;
    api.TranslateMessage = &::TranslateMessage;
    api.DispatchMessageW = &::DispatchMessageW;
    api.MsgWaitForMultipleObjectsEx = &::MsgWaitForMultipleObjectsEx;
    api.PostQuitMessage = &::PostQuitMessage;
    api.FindWindowExW = &::FindWindowExW;

    api.RegCreateKeyExW = &::RegCreateKeyExW;
    api.RegOpenKeyExW = &::RegOpenKeyExW;
    api.RegSetValueExW = &::RegSetValueExW;
    api.RegQueryValueExW = &::RegQueryValueExW;
    api.RegDeleteValueW = &::RegDeleteValueW;
    api.RegCloseKey = &::RegCloseKey;

    api.OpenProcessToken = &::OpenProcessToken;
    api.LookupPrivilegeValueW = &::LookupPrivilegeValueW;
    api.AdjustTokenPrivileges = &::AdjustTokenPrivileges;
    api.DuplicateTokenEx = &::DuplicateTokenEx;
    api.CreateProcessAsUserW = &::CreateProcessAsUserW;
    api.CreateProcessWithTokenW = lookUpCreateProcessWithToken();
    api.ConvertStringSidToSidW = &::ConvertStringSidToSidW;
    api.GetLengthSid = &::GetLengthSid;
    api.SetTokenInformation = &::SetTokenInformation;

    api.ConvertStringSecurityDescriptorToSecurityDescriptorW = &::ConvertStringSecurityDescriptorToSecurityDescriptorW;
    api.SystemFunction036 = &::SystemFunction036;

    api.CommandLineToArgvW = &::CommandLineToArgvW;
    api.SHGetSpecialFolderPathW = &::SHGetSpecialFolderPathW;
    api.SHFileOperationW = &::SHFileOperationW;
    api.SHCreateDirectory = lookUpSHCreateDirectory();
    api.SHGetKnownFolderPath = &::SHGetKnownFolderPath;

    api.PathRemoveFileSpecW = &::PathRemoveFileSpecW;
    api.PathFileExistsW = &::PathFileExistsW;

    api.CoInitialize = &::CoInitialize;
    api.CoUninitialize = &::CoUninitialize;
    api.CoCreateInstance = &::CoCreateInstance;
    api.CoTaskMemFree = &::CoTaskMemFree;
    return api;
}

} // namespace

Win32Api& win32()
{
    static Win32Api api = realApi();
    return api;
}

} // namespace platform
