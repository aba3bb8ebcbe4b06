// The installer as shipped, except that every volume tells it 1 GiB is free
// (or the MiB that PLOVIX_TEST_FREE_MIB names): a package that unpacks to
// more must be refused before anything is written, without a test ever
// writing the gigabytes, and a volume can be too small for the directory
// check.
#include "app/installer_application.h"
#include "platform/win32_api.h"

#include <algorithm>
#include <cstdlib>

namespace
{

ULONGLONG reportedFree = ULONGLONG{1} << 30;

decltype(platform::Win32Api::GetDiskFreeSpaceExW) realFreeSpace = nullptr;

BOOL WINAPI smallFreeSpace(LPCWSTR volume, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER totalFree)
{
    if (!realFreeSpace(volume, available, total, totalFree))
        return FALSE;
    if (available != nullptr)
        available->QuadPart = std::min(available->QuadPart, reportedFree);
    if (totalFree != nullptr)
        totalFree->QuadPart = std::min(totalFree->QuadPart, reportedFree);
    return TRUE;
}

class smallDiskApplication : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        if (const char* mib = std::getenv("PLOVIX_TEST_FREE_MIB"))
            reportedFree = std::strtoull(mib, nullptr, 10) << 20;
        realFreeSpace = platform::win32().GetDiskFreeSpaceExW;
        platform::win32().GetDiskFreeSpaceExW = &smallFreeSpace;
        installerApplication::initialise(commandLine);
    }
};

}  // namespace

START_JUCE_APPLICATION(smallDiskApplication)
