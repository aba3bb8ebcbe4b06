#include "tool/held_directory.h"

#include "platform/win32_api.h"
#include "tool/file_names.h"
#include "tool/paths.h"

#include <cwctype>
#include <utility>
#include <vector>

namespace
{

using platform::win32;

// What would let someone other than an administrator rename, replace or
// re-permit a level, or delete what it holds.
constexpr DWORD changingRights = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA
                               | FILE_DELETE_CHILD;
// In the directory itself, adding an entry is planting one.
constexpr DWORD directoryRights = changingRights | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

constexpr wchar_t trustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The principals that may change the levels: SYSTEM, the Administrators and
// TrustedInstaller. Not the installing user's own account: under same-user
// elevation the user's unelevated processes carry it too. Wine keeps no
// descriptor of its own (a folder reads as owned by the prefix's one user,
// with full control for that user, from its Unix owner and mode, whatever
// was set on it), so under Wine that user counts as one of them: nothing
// there could be refused to anyone anyway.
class Administrators
{
public:
    Administrators()
    {
        auto& api = win32();
        api.ConvertStringSidToSidW(trustedInstaller, installer.put());
        if (api.wine_get_version() != nullptr)
            readWineUser();
    }

    bool include(PSID sid) const
    {
        auto& api = win32();
        return api.IsWellKnownSid(sid, WinLocalSystemSid) || api.IsWellKnownSid(sid, WinBuiltinAdministratorsSid)
            || (installer && api.EqualSid(sid, installer.get()))
            || (!wineUser.empty() && api.EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(wineUser.data())->User.Sid));
    }

private:
    void readWineUser()
    {
        auto& api = win32();
        platform::UniqueHandle token;
        if (!api.OpenProcessToken(api.GetCurrentProcess(), TOKEN_QUERY, token.put()))
            return;
        DWORD size = 0;
        api.GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        wineUser.resize(size);
        if (size == 0 || !api.GetTokenInformation(token.get(), TokenUser, wineUser.data(), size, &size))
            wineUser.clear();
    }

    platform::UniqueLocalMemory installer;
    std::vector<unsigned char> wineUser;
};

DWORD mappedRights(DWORD mask)
{
    if ((mask & GENERIC_ALL) != 0)
        mask |= FILE_ALL_ACCESS;
    if ((mask & GENERIC_WRITE) != 0)
        mask |= FILE_GENERIC_WRITE;
    return mask;
}

// Allowing entries that apply to the folder itself (not only to what it
// will hold) and give anyone but the administrators one of `rights`.
bool grantsOthers(const ACL* dacl, DWORD rights, const Administrators& administrators)
{
    const auto* start = reinterpret_cast<const unsigned char*>(dacl);
    size_t offset = sizeof(ACL);
    for (WORD index = 0; index < dacl->AceCount; ++index)
    {
        if (offset + sizeof(ACE_HEADER) > dacl->AclSize)
            return true;
        const auto* header = reinterpret_cast<const ACE_HEADER*>(start + offset);
        if (header->AceSize < sizeof(ACE_HEADER) || offset + header->AceSize > dacl->AclSize)
            return true;
        offset += header->AceSize;
        const bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE
                         || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        if (!allows || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        if (header->AceSize < sizeof(ACCESS_ALLOWED_ACE))
            return true;
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        auto* sid = const_cast<DWORD*>(&ace->SidStart);
        if ((mappedRights(ace->Mask) & rights) != 0 && !administrators.include(sid))
            return true;
    }
    return false;
}

bool isTrusted(HANDLE level, DWORD rights, const Administrators& administrators)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    platform::UniqueLocalMemory descriptor;
    if (win32().GetSecurityInfo(level, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, descriptor.put())
        != ERROR_SUCCESS)
        return false;
    // No DACL at all grants everyone everything.
    return owner != nullptr && administrators.include(owner) && dacl != nullptr
        && !grantsOthers(dacl, rights, administrators);
}

// Where the volume's root ends, before its backslash: "C:", "\\?\C:",
// "\\server\share", "\\?\UNC\server\share"; npos for anything else.
size_t rootLength(const std::wstring& path)
{
    const auto drive = [&](size_t at) {
        const bool isDrive = path.size() >= at + 3 && std::iswalpha(path[at]) && path[at + 1] == L':'
                          && path[at + 2] == L'\\';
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

} // namespace

bool HeldDirectory::hold(const std::wstring& folder, Kind kind)
{
    release();
    const std::vector<std::wstring> paths = directoryLevels(folder);
    if (paths.empty())
        return false;
    const Administrators administrators;
    std::vector<platform::UniqueFolderHold> opened;
    for (size_t index = 0; index < paths.size(); ++index)
    {
        const bool isDirectory = kind == Kind::installationDirectory && index + 1 == paths.size();
        const DWORD rights = isDirectory ? directoryRights : changingRights;
        platform::UniqueFolderHold level = holdFolder(paths[index]);
        if (!level || !isTrusted(level.get(), rights, administrators))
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
