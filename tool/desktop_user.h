#pragma once
// The desktop user's token, held from the installer's start to its exit, and
// the scope in which a thread writes into that user's profile as that user.
// The profile is the user's to redirect (shell folders, TEMP, links planted
// in it), so Windows must check the user's rights there, not ours. Any thread.

#include "platform/unique_resource.h"

#include <memory>
#include <string>

namespace tool
{

// Keeps `token` for the rest of the run: a primary token with the access of
// desktopUserTokenAccess (desktop_shell.h). An empty one means there is
// none: nothing is then written into any user's profile, and machine-wide
// places stand in where there are any (the all-users shortcuts).
void holdDesktopUserToken(platform::UniqueHandle token);

// The held token, or null; it stays open while the returned owner lives.
std::shared_ptr<const platform::UniqueHandle> desktopUserToken();

// The user of a token, as a buffer that holds a TOKEN_USER; null on failure.
std::unique_ptr<BYTE[]> tokenUser(HANDLE token);

// True when `sid`, as text ("S-1-5-21-..."), names the held desktop user;
// false without one.
bool isDesktopUser(const std::wstring& sid);

// The held token's user as a SID string ("S-1-5-21-…"), which records name
// whose profile and hive something is in; empty without a desktop user or
// when the token does not say.
std::wstring desktopUserSid();

// While it lives, the calling thread impersonates the held token; without
// one it changes nothing and is not ready. Scopes nest on a thread: only the
// outermost one takes the token on and reverts, on every way out.
class AsDesktopUser
{
public:
    AsDesktopUser();
    ~AsDesktopUser();

    // True only while the thread carries the desktop user's token: a write
    // into a profile is otherwise left undone, never made with our rights.
    bool isReady() const { return ready; }
    // True when no desktop user was found at all (rather than one whose
    // token the thread could not take on).
    bool isWithoutUser() const { return held == nullptr; }

    // The impersonated token, for lookups that take one; null without one.
    HANDLE token() const { return held != nullptr ? held->get() : nullptr; }

    AsDesktopUser(const AsDesktopUser&) = delete;
    AsDesktopUser& operator=(const AsDesktopUser&) = delete;

private:
    std::shared_ptr<const platform::UniqueHandle> held;
    bool ready = false;
};

}  // namespace tool
