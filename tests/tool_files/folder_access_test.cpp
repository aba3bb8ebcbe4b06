// Who a folder's DACL lets change it or what is made in it, read through a
// handle. Wine keeps no ACLs: each descriptor is shown through the seam, as
// is the token's owner that CREATOR OWNER stands for.
#include "tool/folder_access.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tests/support/files.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/security_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tool::passesChangesToOthers;
using tool::TrustedPrincipals;

namespace
{

using namespace testsupport;

constexpr wchar_t administrators[] = L"S-1-5-32-544";
constexpr wchar_t localSystem[] = L"S-1-5-18";
constexpr wchar_t aUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr wchar_t trustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// SDDL, or one of these stand-ins for what SDDL cannot say.
constexpr wchar_t unreadable[] = L"(unreadable)";
constexpr wchar_t overrunning[] = L"(an entry running past the end of its ACL)";
constexpr wchar_t noDacl[] = L"(no DACL)";  // Wine reads D:NO_ACCESS_CONTROL as an empty one

struct Asked
{
    HANDLE handle = nullptr;
    SE_OBJECT_TYPE type = SE_UNKNOWN_OBJECT_TYPE;
    SECURITY_INFORMATION what = 0;
};

// GetSecurityInfo showing `shown`, what it was asked kept in `asked`.
DWORD shownSecurity(const std::wstring& shown, Asked& asked, HANDLE handle, SE_OBJECT_TYPE type,
                    SECURITY_INFORMATION what, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor)
{
    asked = {handle, type, what};
    if (shown == unreadable)
        return ERROR_ACCESS_DENIED;
    if (shown == noDacl)
    {
        *descriptor = ::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
        *dacl = nullptr;
        return ERROR_SUCCESS;
    }
    if (shown == overrunning)
    {
        // An ACL that counts one entry whose size reaches past the ACL.
        auto* block = static_cast<unsigned char*>(::LocalAlloc(LPTR, sizeof(ACL) + sizeof(ACE_HEADER)));
        auto* acl = reinterpret_cast<ACL*>(block);
        acl->AclRevision = ACL_REVISION;
        acl->AclSize = sizeof(ACL) + sizeof(ACE_HEADER);
        acl->AceCount = 1;
        auto* header = reinterpret_cast<ACE_HEADER*>(block + sizeof(ACL));
        header->AceType = ACCESS_ALLOWED_ACE_TYPE;
        header->AceSize = 64;
        *descriptor = block;
        *dacl = acl;
        return ERROR_SUCCESS;
    }
    return descriptorFromSddl(shown, descriptor, dacl) ? ERROR_SUCCESS : ::GetLastError();
}

// Program Files on a fresh system, and what a folder made below it inherits.
const std::wstring programFiles = L"D:PAI(A;;FA;;;" + std::wstring(trustedInstaller) + L")(A;CIIO;GA;;;"
    + trustedInstaller
    + L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
      L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)";
const std::wstring belowProgramFiles
    = L"D:AI(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;0x1200a9;;;BU)"
      L"(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)(A;ID;0x1200a9;;;AC)(A;OICIIOID;GXGR;;;AC)";
const std::wstring administratorsAlone = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

TEST(PassesChangesToOthers, TrustsAdministratorClassPrincipalsAlone)
{
    struct Case
    {
        const char* what;
        std::wstring dacl;
        const wchar_t* tokenOwner;
        bool passes;
    };
    const Case cases[] = {
        {"Program Files", programFiles, administrators, false},
        {"a folder below it", belowProgramFiles, administrators, false},
        {"SYSTEM and Administrators alone", administratorsAlone, administrators, false},
        {"Users may read and run", administratorsAlone + L"(A;OICI;FRFX;;;BU)", administrators, false},
        {"Users denied everything", administratorsAlone + L"(D;OICI;FA;;;BU)", administrators, false},
        {"an empty DACL: no one at all", L"D:", administrators, false},
        {"an inherit-only entry passing writing on to Users", administratorsAlone + L"(A;OICIIO;FW;;;BU)",
         administrators, true},
        {"Everyone full control", administratorsAlone + L"(A;OICI;FA;;;WD)", administrators, true},
        {"Authenticated Users may modify", belowProgramFiles + L"(A;OICIID;0x1301bf;;;AU)", administrators, true},
        {"a user of its own", administratorsAlone + L"(A;;FA;;;" + aUser + L")", administrators, true},
        {"Users may delete it", administratorsAlone + L"(A;;SD;;;BU)", administrators, true},
        {"Users may change its permissions", administratorsAlone + L"(A;;WD;;;BU)", administrators, true},
        {"Users may take it over", administratorsAlone + L"(A;;WO;;;BU)", administrators, true},
        {"Users may add folders to it", administratorsAlone + L"(A;;0x4;;;BU)", administrators, true},
        {"Users may delete in it", administratorsAlone + L"(A;;0x40;;;BU)", administrators, true},
        {"Users hold generic writing", administratorsAlone + L"(A;;GW;;;BU)", administrators, true},
        {"Users hold generic all", administratorsAlone + L"(A;;GA;;;BU)", administrators, true},
        {"an entry reaching one level only, even administrators'", administratorsAlone + L"(A;OICINP;FA;;;BA)",
         administrators, true},
        {"no DACL: everyone everything", noDacl, administrators, true},
        {"a descriptor that cannot be read", unreadable, administrators, true},
        {"an ACL whose entry runs past its end", overrunning, administrators, true},
        {"CREATOR OWNER with an administrator creating", administratorsAlone + L"(A;OICIIO;GA;;;CO)", administrators,
         false},
        {"CREATOR OWNER with SYSTEM creating", administratorsAlone + L"(A;OICIIO;GA;;;CO)", localSystem, false},
        {"CREATOR OWNER with a user creating", administratorsAlone + L"(A;OICIIO;GA;;;CO)", aUser, true},
        {"CREATOR OWNER with no owner to be told", administratorsAlone + L"(A;OICIIO;GA;;;CO)", L"not a SID", true},
        {"Program Files with a user creating", programFiles, aUser, true},
    };
    ScratchFolder scratch;
    const platform::UniqueFile folder(::CreateFileW(scratch.path().c_str(), READ_CONTROL,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        platform::ScopedWin32Override override;
        const std::wstring shown = c.dacl;
        Asked asked;
        const ScopedFake<&platform::Win32Api::GetSecurityInfo> showing(
            [&](HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID*, PSID*, PACL* dacl, PACL*,
                PSECURITY_DESCRIPTOR* descriptor) {
                return shownSecurity(shown, asked, handle, type, what, dacl, descriptor);
            });
        const ShownTokenOwner tokenOwner(c.tokenOwner);
        EXPECT_EQ(passesChangesToOthers(folder.get()), c.passes);
        EXPECT_EQ(asked.handle, folder.get());
        EXPECT_EQ(asked.type, SE_FILE_OBJECT);
        EXPECT_EQ(asked.what & DACL_SECURITY_INFORMATION, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    }
}

TEST(TrustedPrincipals, AreSystemAdministratorsTrustedInstallerAndAnAdministratorsCreatorOwner)
{
    const struct
    {
        const wchar_t* sid;
        const wchar_t* tokenOwner;
        bool trusted;
    } cases[] = {
        {localSystem, administrators, true},
        {administrators, administrators, true},
        {trustedInstaller, administrators, true},
        {L"S-1-5-32-545", administrators, false},  // Users
        {L"S-1-1-0", administrators, false},       // Everyone
        {L"S-1-5-11", administrators, false},      // Authenticated Users
        {aUser, administrators, false},
        {L"S-1-3-0", administrators, true},  // CREATOR OWNER, what an administrator creates
        {L"S-1-3-0", localSystem, true},
        {L"S-1-3-0", aUser, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.sid)) + " made by "
                     + testing::PrintToString(std::wstring(c.tokenOwner)));
        platform::ScopedWin32Override override;
        const ShownTokenOwner tokenOwner(c.tokenOwner);
        const TrustedPrincipals trusted;
        platform::UniqueLocalMemory sid;
        ASSERT_TRUE(::ConvertStringSidToSidW(c.sid, sid.put()));
        EXPECT_EQ(trusted.include(sid.get()), c.trusted);
    }
}

// Wine keeps no descriptor and shows every folder as its one user's.
TEST(TrustedPrincipals, UnderWineItsOneUserCounts)
{
    std::vector<unsigned char> user(256);
    DWORD size = 0;
    platform::UniqueHandle token;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    const PSID self = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    EXPECT_TRUE(TrustedPrincipals().include(self));

    platform::ScopedWin32Override override;
    platform::win32().wine_get_version = []() -> const char* { return nullptr; };
    EXPECT_FALSE(TrustedPrincipals().include(self)) << "the user of a Windows system counted";
}

}  // namespace
