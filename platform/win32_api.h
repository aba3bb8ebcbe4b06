#pragma once
// The one table through which the program reaches Win32. Everything outside
// platform/ calls win32().Xxx(...) instead of ::Xxx(...), so a test can swap a
// single entry (WINAPI functions only: a lambda has the wrong calling
// convention on x86) and inject what Wine cannot produce on demand.
// Entries are grouped by the DLL that exports them; add new ones where they belong.

#ifndef NOMINMAX
#define NOMINMAX  // as JUCE defines it: std::min and std::max stay usable
#endif
#include <windows.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sddl.h>
#include <tlhelp32.h>

namespace platform
{

using BeginThreadProc = unsigned(__stdcall*)(void*);

struct Win32Api
{
    // kernel32: handles, errors, synchronisation
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::GetLastError) GetLastError;
    decltype(&::CreateMutexW) CreateMutexW;
    decltype(&::CreateEventW) CreateEventW;
    decltype(&::SetEvent) SetEvent;
    decltype(&::WaitForSingleObject) WaitForSingleObject;
    decltype(&::InitializeCriticalSection) InitializeCriticalSection;
    decltype(&::DeleteCriticalSection) DeleteCriticalSection;
    decltype(&::EnterCriticalSection) EnterCriticalSection;
    decltype(&::LeaveCriticalSection) LeaveCriticalSection;
    decltype(&::TlsAlloc) TlsAlloc;
    decltype(&::TlsFree) TlsFree;
    decltype(&::TlsGetValue) TlsGetValue;
    decltype(&::TlsSetValue) TlsSetValue;
    decltype(&::TerminateThread) TerminateThread;
    decltype(&::LocalFree) LocalFree;

    // kernel32: files, modules, text, time
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::WriteFile) WriteFile;
    decltype(&::SetFilePointer) SetFilePointer;
    decltype(&::SetFilePointerEx) SetFilePointerEx;
    decltype(&::SetEndOfFile) SetEndOfFile;
    decltype(&::GetFileAttributesExW) GetFileAttributesExW;
    decltype(&::DeleteFileW) DeleteFileW;
    decltype(&::MoveFileW) MoveFileW;
    decltype(&::CopyFileW) CopyFileW;
    decltype(&::CreateDirectoryW) CreateDirectoryW;
    decltype(&::RemoveDirectoryW) RemoveDirectoryW;
    decltype(&::FindFirstFileW) FindFirstFileW;
    decltype(&::FindNextFileW) FindNextFileW;
    decltype(&::FindClose) FindClose;
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
    decltype(&::GetTempPathW) GetTempPathW;
    decltype(&::GetEnvironmentVariableW) GetEnvironmentVariableW;
    decltype(&::GetModuleFileNameW) GetModuleFileNameW;
    decltype(&::GetModuleHandleW) GetModuleHandleW;
    decltype(&::FindResourceW) FindResourceW;
    decltype(&::LoadResource) LoadResource;
    decltype(&::SizeofResource) SizeofResource;
    decltype(&::LockResource) LockResource;
    decltype(&::FreeResource) FreeResource;
    decltype(&::GetCommandLineW) GetCommandLineW;
    decltype(&::MultiByteToWideChar) MultiByteToWideChar;
    decltype(&::WideCharToMultiByte) WideCharToMultiByte;
    decltype(&::GetSystemTimeAsFileTime) GetSystemTimeAsFileTime;
    decltype(&::GetDiskFreeSpaceExW) GetDiskFreeSpaceExW;
    decltype(&::GetVersionExW) GetVersionExW;

    // kernel32: processes
    decltype(&::GetCurrentProcess) GetCurrentProcess;
    decltype(&::GetCurrentProcessId) GetCurrentProcessId;
    decltype(&::ProcessIdToSessionId) ProcessIdToSessionId;
    decltype(&::CreateToolhelp32Snapshot) CreateToolhelp32Snapshot;
    decltype(&::Process32FirstW) Process32FirstW;
    decltype(&::Process32NextW) Process32NextW;
    decltype(&::OpenProcess) OpenProcess;
    decltype(&::TerminateProcess) TerminateProcess;
    decltype(&::CreateProcessW) CreateProcessW;

    // C runtime: thread creation
    decltype(&::_beginthreadex) beginthreadex;

    // user32: windows and messages
    decltype(&::CreateWindowExW) CreateWindowExW;
    decltype(&::DestroyWindow) DestroyWindow;
    decltype(&::SetWindowLongPtrW) SetWindowLongPtrW;
    decltype(&::GetWindowLongPtrW) GetWindowLongPtrW;
    decltype(&::DefWindowProcW) DefWindowProcW;
    decltype(&::PostMessageW) PostMessageW;
    decltype(&::PeekMessageW) PeekMessageW;
    decltype(&::TranslateMessage) TranslateMessage;
    decltype(&::DispatchMessageW) DispatchMessageW;
    decltype(&::MsgWaitForMultipleObjectsEx) MsgWaitForMultipleObjectsEx;
    decltype(&::PostQuitMessage) PostQuitMessage;
    decltype(&::FindWindowExW) FindWindowExW;

    // advapi32: registry
    decltype(&::RegCreateKeyExW) RegCreateKeyExW;
    decltype(&::RegOpenKeyExW) RegOpenKeyExW;
    decltype(&::RegSetValueExW) RegSetValueExW;
    decltype(&::RegQueryValueExW) RegQueryValueExW;
    decltype(&::RegDeleteValueW) RegDeleteValueW;
    decltype(&::RegCloseKey) RegCloseKey;

    // advapi32: tokens and privileges
    decltype(&::OpenProcessToken) OpenProcessToken;
    decltype(&::LookupPrivilegeValueW) LookupPrivilegeValueW;
    decltype(&::AdjustTokenPrivileges) AdjustTokenPrivileges;
    decltype(&::DuplicateTokenEx) DuplicateTokenEx;
    decltype(&::CreateProcessAsUserW) CreateProcessAsUserW;
    // Looked up at run time, as the oldest systems lack it; there a stand-in
    // fails with ERROR_PROC_NOT_FOUND.
    decltype(&::CreateProcessWithTokenW) CreateProcessWithTokenW;
    decltype(&::ConvertStringSidToSidW) ConvertStringSidToSidW;
    decltype(&::GetLengthSid) GetLengthSid;
    decltype(&::SetTokenInformation) SetTokenInformation;

    // advapi32: security descriptors, random numbers
    decltype(&::ConvertStringSecurityDescriptorToSecurityDescriptorW) ConvertStringSecurityDescriptorToSecurityDescriptorW;
    BOOLEAN(WINAPI* SystemFunction036)(PVOID, ULONG);  // RtlGenRandom; its header clashes with winternl.h

    // shell32
    decltype(&::CommandLineToArgvW) CommandLineToArgvW;
    decltype(&::SHGetSpecialFolderPathW) SHGetSpecialFolderPathW;
    decltype(&::SHFileOperationW) SHFileOperationW;
    int(WINAPI* SHCreateDirectory)(HWND, PCWSTR);  // imported by ordinal 165
    decltype(&::SHGetKnownFolderPath) SHGetKnownFolderPath;

    // shlwapi (its header's macros stay out of every file that includes this one)
    BOOL(WINAPI* PathRemoveFileSpecW)(LPWSTR);
    BOOL(WINAPI* PathFileExistsW)(LPCWSTR);

    // ole32: COM
    decltype(&::CoInitialize) CoInitialize;
    decltype(&::CoUninitialize) CoUninitialize;
    decltype(&::CoCreateInstance) CoCreateInstance;
    decltype(&::CoTaskMemFree) CoTaskMemFree;
};

// The live table. Filled with the real functions before main runs.
Win32Api& win32();

// Restores the whole table when it ends; tests use it around their fakes.
class ScopedWin32Override
{
public:
    ScopedWin32Override() : saved(win32()) {}
    ~ScopedWin32Override() { win32() = saved; }
    ScopedWin32Override(const ScopedWin32Override&) = delete;
    ScopedWin32Override& operator=(const ScopedWin32Override&) = delete;

private:
    Win32Api saved;
};

} // namespace platform
