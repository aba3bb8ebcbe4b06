#include "tool/held_directory.h"

#include "platform/win32_api.h"
#include "tool/folder_access.h"
#include "tool/file_names.h"
#include "tool/paths.h"

#include <cwctype>
#include <utility>
#include <vector>

namespace tool
{

namespace
{

using platform::win32;

// What would let someone other than an administrator rename, replace or
// re-permit a level, or delete what it holds.
constexpr DWORD levelRights
    = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_DELETE_CHILD;
// In the directory itself, adding an entry is planting one.
constexpr DWORD directoryRights = levelRights | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

// Entries only for what a level will hold do not count: a drive's root lets
// users make folders, and what Program Files passes on is its children's.
bool isTrusted(HANDLE level, DWORD rights, const TrustedPrincipals& trusted)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    platform::UniqueLocalMemory descriptor;
    if (win32().GetSecurityInfo(level, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, descriptor.put())
        != ERROR_SUCCESS)
        return false;
    // No DACL at all grants everyone everything.
    return owner != nullptr && trusted.include(owner) && dacl != nullptr && !grantsOthers(dacl, rights, trusted, false);
}

// Where the volume's root ends, before its backslash: "C:", "\\?\C:",
// "\\server\share", "\\?\UNC\server\share"; npos for anything else.
size_t rootLength(const std::wstring& path)
{
    const auto drive = [&](size_t at) {
        const bool isDrive
            = path.size() >= at + 3 && std::iswalpha(path[at]) && path[at + 1] == L':' && path[at + 2] == L'\\';
        return isDrive ? at + 2 : std::wstring::npos;
    };
    const auto share = [&](size_t at) {
        const size_t server = path.find(L'\\', at);
        if (server == std::wstring::npos || server == at)
            return std::wstring::npos;
        const size_t end = path.find(L'\\', server + 1);
        if (end == server + 1)
            return std::wstring::npos;
        return end == std::wstring::npos ? path.size() : end;
    };
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return share(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return drive(4);
    if (path.compare(0, 2, L"\\\\") == 0)
        return share(2);
    return drive(0);
}

}  // namespace

bool HeldDirectory::hold(const std::wstring& folder, Kind kind)
{
    release();
    const std::vector<std::wstring> paths = directoryLevels(folder);
    if (paths.empty())
        return false;
    const TrustedPrincipals trusted;
    std::vector<platform::UniqueFolderHold> opened;
    for (size_t index = 0; index < paths.size(); ++index)
    {
        const bool isDirectory = kind == Kind::installationDirectory && index + 1 == paths.size();
        const DWORD rights = isDirectory ? directoryRights : levelRights;
        platform::UniqueFolderHold level = holdFolder(paths[index]);
        if (!level || !isTrusted(level.get(), rights, trusted))
            return false;
        opened.push_back(std::move(level));
    }
    levels = std::move(opened);
    return true;
}

void HeldDirectory::release()
{
    // The deepest first, as a later holder would see them go.
    while (!levels.empty())
        levels.pop_back();
}

std::vector<std::wstring> directoryLevels(const std::wstring& folder)
{
    const size_t rootEnd = rootLength(folder);
    if (rootEnd == std::wstring::npos)
        return {};
    std::vector<std::wstring> levels = {folder.substr(0, rootEnd) + L'\\'};
    for (size_t start = rootEnd + 1; start < folder.size();)
    {
        size_t end = folder.find(L'\\', start);
        if (end == std::wstring::npos)
            end = folder.size();
        if (end == start)
            return {};  // a doubled backslash
        levels.push_back(folder.substr(0, end));
        start = end + 1;
    }
    return levels;
}

bool hasMisreadName(const std::wstring& path)
{
    const std::vector<std::wstring> levels = directoryLevels(path);
    for (size_t index = 1; index < levels.size(); ++index)
    {
        const std::wstring name = levels[index].substr(levels[index].rfind(L'\\') + 1);
        if (isDeviceName(name) || endsInDotOrSpace(name))
            return true;
    }
    return false;
}

}  // namespace tool
