// The installer as shipped, except that every file copy waits a little
// first, so that a test can end the process in the middle of the copy.
#include "app/installer_application.h"
#include "platform/win32_api.h"

namespace
{

constexpr DWORD copyDelay = 150;

decltype(platform::Win32Api::CopyFileW) realCopyFile = nullptr;

BOOL WINAPI slowCopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    ::Sleep(copyDelay);
    return realCopyFile(from, to, failIfExists);
}

class slowCopyApplication : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        realCopyFile = platform::win32().CopyFileW;
        platform::win32().CopyFileW = &slowCopyFile;
        installerApplication::initialise(commandLine);
    }
};

} // namespace

START_JUCE_APPLICATION(slowCopyApplication)
