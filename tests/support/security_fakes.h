#pragma once
// Security answers that Wine cannot give, for the code under test to read
// through the seam: Wine keeps no ACLs, shows every file's DACL as its own
// user's, and makes the prefix's user the owner of what it creates.

#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tests/support/scoped_fake.h"

#include <string>

namespace testsupport
{

// A self-relative descriptor made from SDDL, in LocalAlloc'd memory, as
// GetSecurityInfo hands one out; `dacl` points into it (nullptr for a
// descriptor without a DACL). False when the text is no descriptor.
inline bool descriptorFromSddl(const std::wstring& sddl, PSECURITY_DESCRIPTOR* descriptor, PACL* dacl)
{
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL found = nullptr;
    ::GetSecurityDescriptorDacl(*descriptor, &present, &found, &defaulted);
    if (dacl != nullptr)
        *dacl = present ? found : nullptr;
    return true;
}

// `shown`, a SID as text, as GetTokenInformation answers for TokenOwner;
// every other answer is the system's.
inline BOOL tokenInformationShowingOwner(const std::wstring& shown, HANDLE token, TOKEN_INFORMATION_CLASS kind,
                                         LPVOID buffer, DWORD size, PDWORD needed)
{
    if (kind != TokenOwner)
        return ::GetTokenInformation(token, kind, buffer, size, needed);
    platform::UniqueLocalMemory sid;
    if (!::ConvertStringSidToSidW(shown.c_str(), sid.put()))
        return FALSE;
    const DWORD sidLength = ::GetLengthSid(sid.get());
    *needed = sizeof(TOKEN_OWNER) + sidLength;
    if (buffer == nullptr || size < *needed)
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* owner = static_cast<TOKEN_OWNER*>(buffer);
    owner->Owner = reinterpret_cast<unsigned char*>(buffer) + sizeof(TOKEN_OWNER);
    return ::CopySid(sidLength, owner->Owner, sid.get());
}

// While the object lives, this process's token shows `sid` (e.g.
// L"S-1-5-32-544", Administrators) as the owner of what it creates.
class ShownTokenOwner
{
public:
    explicit ShownTokenOwner(const std::wstring& sid) : owner(sid) {}
    ShownTokenOwner(const ShownTokenOwner&) = delete;
    ShownTokenOwner& operator=(const ShownTokenOwner&) = delete;

private:
    const std::wstring owner;
    ScopedFake<&platform::Win32Api::GetTokenInformation> fake{
        [this](HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, PDWORD needed) {
            return tokenInformationShowingOwner(owner, token, kind, buffer, size, needed);
        }};
};

}  // namespace testsupport
