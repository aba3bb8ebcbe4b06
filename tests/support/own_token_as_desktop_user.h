#pragma once
// Holds a primary copy of this process's own token as the desktop user's
// while it lives, for tests of where profile writes land rather than of
// whose rights they carry (the finishing tests judge those). Header-only:
// only programs that link the tool layer include it.

#include "platform/unique_resource.h"
#include "tool/desktop_user.h"

#include <windows.h>

namespace testsupport
{

class OwnTokenAsDesktopUser
{
public:
    OwnTokenAsDesktopUser()
    {
        platform::UniqueHandle own;
        platform::UniqueHandle copy;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, own.put()))
            ::DuplicateTokenEx(own.get(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY,
                               nullptr, SecurityImpersonation, TokenPrimary, copy.put());
        held = static_cast<bool>(copy);
        tool::holdDesktopUserToken(std::move(copy));
    }
    ~OwnTokenAsDesktopUser() { tool::holdDesktopUserToken({}); }

    bool isHeld() const { return held; }

    OwnTokenAsDesktopUser(const OwnTokenAsDesktopUser&) = delete;
    OwnTokenAsDesktopUser& operator=(const OwnTokenAsDesktopUser&) = delete;

private:
    bool held = false;
};

}  // namespace testsupport
