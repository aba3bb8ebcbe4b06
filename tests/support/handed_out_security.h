#pragma once
// What Windows would report of a folder's owner and DACL, handed out through
// the seam: Wine keeps no descriptor, it derives every one from the Unix
// owner and mode bits (owned by the prefix's one user, who has full control).

#include "platform/win32_api.h"

#include <string>

namespace testsupport
{

// As Windows gives them. Program Files: owned by TrustedInstaller, Users
// read and execute, the rest only for what it will hold.
inline constexpr wchar_t windowsProgramFiles[]
    = L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
      L"D:P(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
      L"(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;0x1301bf;;;SY)"
      L"(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)"
      L"(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)";
// A drive's root: every authenticated user may add folders to it, and
// modify what they make.
inline constexpr wchar_t windowsDriveRoot[]
    = L"O:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;;0x4;;;AU)(A;OICIIO;SDGXGWGR;;;AU)";
// The Windows folder's Temp, where deployment logs go: Users may traverse
// it and add files and folders, and have full control of what they add.
inline constexpr wchar_t windowsTemp[]
    = L"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100026;;;BU)(A;OICIIO;FA;;;CO)";
// A folder the installer made.
inline constexpr wchar_t protectedFolder[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Our own account's SID as text: the installing user's, and under same-user
// elevation that of the user's unelevated processes too. Empty on failure.
std::wstring ownUserSid();

// While it lives, GetSecurityInfo of a handle that the table's CreateFileW
// opened on a path given to handOut answers with that descriptor (SDDL; null:
// the call fails with ERROR_ACCESS_DENIED), and of any other handle with the
// one given to handOutElsewhere, or what the system reports. The owner rule
// applies as on Windows, where folders keep their owners (the table's
// wine_get_version answers null). One at a time, on any thread; the table is
// restored at the end.
class HandedOutSecurity
{
public:
    HandedOutSecurity();
    ~HandedOutSecurity();

    void handOut(const std::wstring& path, const wchar_t* sddl);
    void handOutElsewhere(const wchar_t* sddl);
    // Back to no descriptor handed out at all.
    void clear();

    HandedOutSecurity(const HandedOutSecurity&) = delete;
    HandedOutSecurity& operator=(const HandedOutSecurity&) = delete;

private:
    platform::ScopedWin32Override restore;
};

}  // namespace testsupport
