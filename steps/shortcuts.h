#pragma once
// The two shell links to the installed launcher: on the desktop and in the
// Start menu's Programs folder under <maker>\<product>, both the desktop
// user's and made as that user (desktop_user.h), or the all-users ones when
// there is no desktop user. Message thread.
// Failures are silent: a folder that cannot be found means no link.

#include "platform/windows_base.h"

#include <string>

namespace steps
{

// Saves a shell link (created or overwritten). Target and link path must not
// be empty; empty description, working directory or icon path are not set.
// The COM result of the first step that failed, else of CoInitialize.
HRESULT createShellLink(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath,
                        const std::wstring& description, const std::wstring& workingDirectory,
                        const std::wstring& iconPath);

enum class ShortcutPlace
{
    desktop,
    startMenu
};

// The launcher's shortcut on the desktop and in the Start menu; the result
// of the step that failed (ERROR_NO_TOKEN as an HRESULT when the desktop
// user's token could not be taken on), else of the save.
HRESULT createShortcut(ShortcutPlace place, const std::wstring& installDirectory);
HRESULT createDesktopShortcut(const std::wstring& installDirectory);
HRESULT createStartMenuShortcut(const std::wstring& installDirectory);

// Where createShortcut puts the link of `place`; empty when its folder
// cannot be found or the desktop user's token could not be taken on.
std::wstring shortcutPath(ShortcutPlace place);

// Whether a link is there, looked at as the desktop user (as the installer
// without one): the user's profile is the user's to redirect.
bool shortcutExists(const std::wstring& path);

// Both links of the desktop user (as that user) and the all-users ones, and
// the Start menu's <maker>\<product> folders once empty; a folder or anything
// but a file or link under a link's name stays. False when the system
// refused one.
bool removeShortcuts();

}  // namespace steps
