#pragma once
// System and user folders as the code under test is told them, while the
// object lives: scratch folders stand in for the real ones.

#include "tests/support/scoped_fake.h"

#include <shlobj.h>

#include <cwchar>
#include <string>

namespace testsupport
{

// The Windows folder (GetSystemWindowsDirectoryW) and the Program Files
// folder (SHGetSpecialFolderPathW; other folders are the real ones).
class RedirectedSystemFolders
{
public:
    RedirectedSystemFolders(const std::wstring& windowsFolder, const std::wstring& programFilesFolder)
        : windows(windowsFolder), programFiles(programFilesFolder)
    {
    }
    RedirectedSystemFolders(const RedirectedSystemFolders&) = delete;
    RedirectedSystemFolders& operator=(const RedirectedSystemFolders&) = delete;

private:
    std::wstring windows;
    std::wstring programFiles;
    ScopedFake<&platform::Win32Api::GetSystemWindowsDirectoryW> windowsFake{[this](LPWSTR buffer, UINT length) {
        if (length <= windows.size())
            return static_cast<UINT>(windows.size() + 1);
        std::wcscpy(buffer, windows.c_str());
        return static_cast<UINT>(windows.size());
    }};
    ScopedFake<&platform::Win32Api::SHGetSpecialFolderPathW> programFilesFake{
        [this](HWND window, LPWSTR path, int csidl, BOOL create) {
            if ((csidl & 0xFF) != CSIDL_PROGRAM_FILES)
                return ::SHGetSpecialFolderPathW(window, path, csidl, create);
            std::wcscpy(path, programFiles.c_str());
            return TRUE;
        }};
};

// The local application-data folder as SHGetFolderPathW gives it; every
// other folder, and one of MAX_PATH or more, fails with E_FAIL. The log
// writer may ask from its own thread: set it before that thread starts.
class RedirectedLocalAppData
{
public:
    explicit RedirectedLocalAppData(const std::wstring& folder) : folder(folder) {}
    RedirectedLocalAppData(const RedirectedLocalAppData&) = delete;
    RedirectedLocalAppData& operator=(const RedirectedLocalAppData&) = delete;

private:
    const std::wstring folder;
    ScopedFake<&platform::Win32Api::SHGetFolderPathW> fake{[this](HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
        if ((csidl & 0xFF) != CSIDL_LOCAL_APPDATA || folder.size() >= MAX_PATH)
            return E_FAIL;
        std::wcscpy(path, folder.c_str());
        return S_OK;
    }};
};

}  // namespace testsupport
