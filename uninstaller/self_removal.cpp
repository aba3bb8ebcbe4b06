#include "uninstaller/self_removal.h"

#include "platform/win32_api.h"
#include "tool/paths.h"
#include "tool/strings.h"

#include <cwchar>
#include <vector>

namespace uninstaller
{

using tool::FolderEntry;
using tool::listFolder;
using tool::nameOf;
using tool::toLowerCopy;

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

bool isAsideName(const std::wstring& name)
{
    const std::wstring prefix = L"uninstall-";
    const std::wstring suffix = L".removed";
    if (name.size() != prefix.size() + 32 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return name.find_first_not_of(L"0123456789abcdef", prefix.size()) == name.size() - suffix.size();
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
    // for ever; else once the program lies there. In this order at restart:
    // the folder is empty only once the program is gone.
    const bool askedBefore = api.MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE
        && api.MoveFileExW(directory.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    // Never over an existing name: nothing but this program is ever deleted.
    if (!api.MoveFileExW(self.c_str(), aside.c_str(), 0))
        return false;
    return askedBefore
        || (api.MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)
            && api.MoveFileExW(directory.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
}

bool isLeftAlone(const std::wstring& self, const std::wstring& directory)
{
    std::vector<FolderEntry> entries;
    if (!listFolder(directory, L"*", entries))
        return false;
    const std::wstring own = toLowerCopy(nameOf(self));
    for (const FolderEntry& entry : entries)
        if (toLowerCopy(entry.name) != own && !isAsideName(entry.name))
            return false;
    return true;
}

}  // namespace uninstaller
