#include "tool/folder_access.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"

#include <vector>

namespace
{

using platform::win32;

constexpr wchar_t trustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

DWORD mappedRights(DWORD mask)
{
    if ((mask & GENERIC_ALL) != 0)
        mask |= FILE_ALL_ACCESS;
    if ((mask & GENERIC_WRITE) != 0)
        mask |= FILE_GENERIC_WRITE;
    return mask;
}

// An object this process creates is owned by its token's owner, which is
// what CREATOR OWNER stands for in what the object inherits.
bool createsAsAdministrator()
{
    auto& api = win32();
    platform::UniqueHandle token;
    if (!api.OpenProcessToken(api.GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    DWORD size = 0;
    api.GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
    std::vector<unsigned char> owner(size);
    if (size == 0 || !api.GetTokenInformation(token.get(), TokenOwner, owner.data(), size, &size))
        return false;
    return isAdministratorClass(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
}

bool isTrusted(PSID sid, bool creatorIsAdministrator)
{
    if (win32().IsWellKnownSid(sid, WinCreatorOwnerSid))
        return creatorIsAdministrator;
    return isAdministratorClass(sid);
}

} // namespace

bool isAdministratorClass(PSID sid)
{
    auto& api = win32();
    if (api.IsWellKnownSid(sid, WinLocalSystemSid) || api.IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
        return true;
    platform::UniqueLocalMemory installer;
    return api.ConvertStringSidToSidW(trustedInstaller, installer.put()) && api.EqualSid(sid, installer.get());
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
    const bool creatorIsAdministrator = createsAsAdministrator();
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
        const bool inheritable = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
        if (inheritable && (header->AceFlags & NO_PROPAGATE_INHERIT_ACE) != 0)
            return true;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        if (header->AceSize < sizeof(ACCESS_ALLOWED_ACE))
            return true;
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        auto* sid = const_cast<DWORD*>(&ace->SidStart);
        if ((mappedRights(ace->Mask) & changingRights) != 0 && !isTrusted(sid, creatorIsAdministrator))
            return true;
    }
    return false;
}
