#include "uninstaller/self_removal.h"

#include "platform/win32_api.h"
#include "tool/paths.h"

#include <cwchar>

namespace uninstaller
{

namespace
{

// "uninstall-<32 hexadecimal digits>.removed", from the system's random source.
bool asideName(const std::wstring& directory, std::wstring& name)
{
    unsigned char bytes[16] = {};
    if (!platform::win32().SystemFunction036(bytes, sizeof(bytes)))
        return false;
    wchar_t hex[33] = {};
    for (size_t i = 0; i < sizeof(bytes); ++i)
        std::swprintf(hex + 2 * i, 3, L"%02x", bytes[i]);
    name = directory + L"\\uninstall-" + hex + L".removed";
    return true;
}

}  // namespace

bool removeAtRestart(const std::wstring& self, const std::wstring& directory)
{
    auto& api = platform::win32();
    std::wstring aside;
    if (!asideName(directory, aside))
        return false;
    // Asked for before the rename where the system takes a name that is not
    // there yet (Wine does), so that a kill between the two leaves nothing
    // for ever; else once the program lies there.
    const bool askedBefore = api.MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    // Never over an existing name: nothing but this program is ever deleted.
    if (!api.MoveFileExW(self.c_str(), aside.c_str(), 0))
        return false;
    // In this order at restart: the folder is empty only once the program is gone.
    return (askedBefore || api.MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        && api.MoveFileExW(directory.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace uninstaller
