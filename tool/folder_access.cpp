#include "tool/folder_access.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"

namespace tool
{

namespace
{

using platform::win32;

constexpr wchar_t trustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

DWORD mappedRights(DWORD mask)
{
    if ((mask & GENERIC_ALL) != 0)
        mask |= FILE_ALL_ACCESS;
    if ((mask & GENERIC_WRITE) != 0)
        mask |= FILE_GENERIC_WRITE;
    return mask;
}

std::vector<unsigned char> tokenPart(TOKEN_INFORMATION_CLASS part)
{
    auto& api = win32();
    platform::UniqueHandle token;
    if (!api.OpenProcessToken(api.GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    DWORD size = 0;
    api.GetTokenInformation(token.get(), part, nullptr, 0, &size);
    std::vector<unsigned char> data(size);
    if (size == 0 || !api.GetTokenInformation(token.get(), part, data.data(), size, &size))
        return {};
    return data;
}

bool isAdministratorClass(PSID sid, const std::vector<unsigned char>& trustedInstaller)
{
    auto& api = win32();
    return api.IsWellKnownSid(sid, WinLocalSystemSid) || api.IsWellKnownSid(sid, WinBuiltinAdministratorsSid)
        || (!trustedInstaller.empty() && api.EqualSid(sid, const_cast<unsigned char*>(trustedInstaller.data())));
}

// Walks the entries (with `allowingOnly`, the allowing ones alone);
// `visit(header, sid, mask)` answers true to stop. True also for a DACL that
// cannot be read through.
template <typename Visit>
bool anyEntry(const ACL* dacl, bool allowingOnly, Visit visit)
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
        const bool allows
            = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        if (!allows)
        {
            if (!allowingOnly && visit(*header, nullptr, 0))
                return true;
            continue;
        }
        if (header->AceSize < sizeof(ACCESS_ALLOWED_ACE))
            return true;
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        if (visit(*header, const_cast<DWORD*>(&ace->SidStart), mappedRights(ace->Mask)))
            return true;
    }
    return false;
}

}  // namespace

TrustedPrincipals::TrustedPrincipals()
{
    auto& api = win32();
    platform::UniqueLocalMemory installer;
    if (api.ConvertStringSidToSidW(trustedInstallerSid, installer.put()))
    {
        const auto* bytes = static_cast<const unsigned char*>(installer.get());
        trustedInstaller.assign(bytes, bytes + api.GetLengthSid(installer.get()));
    }
    if (api.wine_get_version() != nullptr)
        wineUser = tokenPart(TokenUser);
    // An object this process creates is owned by its token's owner, which is
    // what CREATOR OWNER stands for in what the object inherits.
    const std::vector<unsigned char> owner = tokenPart(TokenOwner);
    createsAsAdministrator = !owner.empty() && include(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
}

bool TrustedPrincipals::include(PSID sid) const
{
    auto& api = win32();
    if (api.IsWellKnownSid(sid, WinCreatorOwnerSid))
        return createsAsAdministrator;
    return isAdministratorClass(sid, trustedInstaller)
        || (!wineUser.empty() && api.EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(wineUser.data())->User.Sid));
}

bool grantsOthers(const ACL* dacl, DWORD rights, const TrustedPrincipals& trusted, bool inherited)
{
    return anyEntry(dacl, true, [&](const ACE_HEADER& header, PSID sid, DWORD mask) {
        if (!inherited && (header.AceFlags & INHERIT_ONLY_ACE) != 0)
            return false;
        return (mask & rights) != 0 && !trusted.include(sid);
    });
}

bool passesChangesToOthers(HANDLE folder)
{
    PACL dacl = nullptr;
    platform::UniqueLocalMemory descriptor;
    if (win32().GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                descriptor.put())
            != ERROR_SUCCESS
        || dacl == nullptr)
        return true;
    const bool reachesOneLevel = anyEntry(dacl, false, [](const ACE_HEADER& header, PSID, DWORD) {
        const bool inheritable = (header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
        return inheritable && (header.AceFlags & NO_PROPAGATE_INHERIT_ACE) != 0;
    });
    return reachesOneLevel || grantsOthers(dacl, changingRights, TrustedPrincipals(), true);
}

}  // namespace tool
