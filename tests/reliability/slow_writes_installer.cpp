// The installer as shipped, except that each file of the package waits a
// little before it is created in the staging folder, so that the installing
// view lasts while a test acts on the window.
#include "app/installer_application.h"
#include "platform/win32_api.h"

#include <string>

namespace
{

constexpr DWORD writeDelay = 150;

decltype(platform::Win32Api::CreateFileW) realCreateFile = nullptr;

HANDLE WINAPI slowCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE templateFile)
{
    if ((access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0
        && std::wstring(name).find(L"\\unpacked\\") != std::wstring::npos)
        ::Sleep(writeDelay);
    return realCreateFile(name, access, share, security, disposition, flags, templateFile);
}

class slowWritesApplication : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        realCreateFile = platform::win32().CreateFileW;
        platform::win32().CreateFileW = &slowCreateFile;
        installerApplication::initialise(commandLine);
    }
};

}  // namespace

START_JUCE_APPLICATION(slowWritesApplication)
