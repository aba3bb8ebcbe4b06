#pragma once
// The check every archive entry name passes before anything is written for
// it. The installer runs elevated, so a name must not lead out of the folder
// it is extracted into.

#include <string>

// False for a name that is absolute (a drive letter and colon, a leading
// slash or backslash, a UNC path) or has a ".." component, components being
// split at both "/" and "\". A component of dots and spaces with at least two
// dots counts as "..", since Windows drops trailing dots and spaces. A
// component that names a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, CONIN$, CONOUT$; any case, any extension) is refused too. The part
// after an "AppData\" or "TEMP\" prefix, which the disk output redirects to a
// per-user folder, must not be absolute either.
bool isSafeEntryName(const std::wstring& name);

// Entries whose name begins with one of these words and a backslash (ASCII
// letters in any case) are written to a per-user folder instead of the
// extraction folder.
enum class EntryRedirect
{
    none,
    appData,
    temp
};
EntryRedirect redirectOf(const std::wstring& name);
