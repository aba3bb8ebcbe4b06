#pragma once
// Starting programs from the elevated installer, so that the product runs as
// the ordinary desktop user, and the small process queries behind that.
// Stateless, any thread. Launches only report whether a process was created;
// each one starts in the program's own folder with the command line
// "\"<path>\" <arguments>" (a path without a backslash is refused).

#include "platform/unique_resource.h"

#include <string>

namespace tool
{

// Plain CreateProcessW with the installer's own token.
bool launchProcess(const std::wstring& path, const std::wstring& arguments);

// With the desktop user's token held since the start (desktop_user.h): first
// CreateProcessAsUserW, then CreateProcessWithTokenW where the system has it,
// each with that user's own environment (CreateEnvironmentBlock of the token,
// nothing inherited from ours). False at once when no token is held or its
// environment cannot be made. The only way the installer starts a
// program for the user: a token derived from the installer's own would keep
// groups that Windows' own filter disables, or be another administrator's.
bool launchWithShellToken(const std::wstring& path, const std::wstring& arguments);

// Opens an https address in the desktop user's browser: the system's
// explorer.exe started by launchWithShellToken with the address as its one
// argument, so that the handler is looked up and run as that user, never as
// administrator. Any other address (another scheme, a quote, a space or a
// control character, which would reach explorer.exe as more than the
// address), or no desktop user, opens nothing.
bool openAddressAsDesktopUser(const std::wstring& address);

// Enables the named privilege in this process's token. True when the
// adjustment call succeeded, also when the token lacks the privilege.
bool enablePrivilege(const wchar_t* name);

}  // namespace tool
