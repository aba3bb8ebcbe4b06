// The installer as shipped, except that putting each file in place (a
// rename on one volume, a copy across volumes) waits a little first, so that
// a test can end the process in the middle of the copy.
#include "app/installer_application.h"
#include "platform/win32_api.h"

namespace
{

constexpr DWORD copyDelay = 150;

decltype(platform::Win32Api::CopyFileW) realCopyFile = nullptr;
decltype(platform::Win32Api::SetFileInformationByHandle) realSetFileInformation = nullptr;

BOOL WINAPI slowCopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    ::Sleep(copyDelay);
    return realCopyFile(from, to, failIfExists);
}

BOOL WINAPI slowRename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    if (kind == FileRenameInfo)
        ::Sleep(copyDelay);
    return realSetFileInformation(file, kind, information, size);
}

class slowCopyApplication : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        realCopyFile = platform::win32().CopyFileW;
        platform::win32().CopyFileW = &slowCopyFile;
        realSetFileInformation = platform::win32().SetFileInformationByHandle;
        platform::win32().SetFileInformationByHandle = &slowRename;
        installerApplication::initialise(commandLine);
    }
};

} // namespace

START_JUCE_APPLICATION(slowCopyApplication)
