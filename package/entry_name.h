#pragma once
// The check every archive entry name passes before anything is written for
// it. The installer runs elevated, so a name must not lead out of the folder
// it is extracted into, nor be read by Windows as another name than it says.

#include <string>

namespace package
{

// False for a name that is absolute (a leading slash or backslash, a UNC
// path), components being split at both "/" and "\", or that has a component
// Windows would read differently: one holding a character Windows forbids in
// names (control characters, < > : " | ? *; a colon also names a drive or an
// alternate data stream), one ending in a dot or a space (Windows drops them,
// so "." and ".." are among these), or one naming a device (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$; any case, any extension).
// The part after an "AppData\" or "TEMP\" prefix, which the disk output
// redirects to a per-user folder, must not be absolute either.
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

}  // namespace package
