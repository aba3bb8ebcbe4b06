#pragma once
// Finding the desktop user: the token of the shell that owns this session's
// desktop, checked before the installer trusts it with the user's profile
// and with starting the product. Stateless, any thread.

#include "platform/unique_resource.h"

namespace tool
{

// What the held copy of the desktop user's token may be used for: starting
// a program with it (query, duplicate, assign primary) and impersonating it
// for the user's folders (impersonate).
constexpr DWORD desktopUserTokenAccess = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY;

// A primary copy, with desktopUserTokenAccess, of the desktop user's
// unelevated token; empty when there is none that can be trusted.
// The shell is the owner of the shell window; where there is none, the
// owner of the desktop window when that is the system folder's explorer.exe
// (a program's name alone proves nothing: any process can carry it). Its
// user must be the session's user. An unelevated token is used as it is;
// an elevated one only through its linked unelevated half, which the system
// hands out usable to services alone, so an elevated shell elsewhere means
// no desktop user.
platform::UniqueHandle duplicateShellToken();

// This process's own token: elevated (also when that cannot be read), and
// the local system account's, as a deployment tool runs the installer.
bool processIsElevated();
bool processRunsAsLocalSystem();

}  // namespace tool
