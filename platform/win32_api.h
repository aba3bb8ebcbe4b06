#pragma once
// The one table through which the program reaches Win32. Everything outside
// platform/ calls win32().Xxx(...) instead of ::Xxx(...), so a test can swap a
// single entry (WINAPI functions only: a lambda has the wrong calling
// convention on x86) and inject what Wine cannot produce on demand.
// The operations are listed once, in win32_functions.inc.

#include "platform/windows_base.h"

#include <aclapi.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sddl.h>
#include <userenv.h>
#include <wtsapi32.h>

namespace platform
{

using BeginThreadProc = unsigned(__stdcall*)(void*);

// Lets a function pointer type be written before the member's name.
template <typename T>
using Win32Entry = T;

struct Win32Api
{
#define PLOVIX_WIN32(name) decltype(&::name) name;
#define PLOVIX_WIN32_AS(name, type, source) Win32Entry<type> name;
#include "platform/win32_functions.inc"
#undef PLOVIX_WIN32
#undef PLOVIX_WIN32_AS
};

// The live table. Filled with the real functions before main runs.
Win32Api& win32();

// Restores the whole table when it ends; tests use it around their fakes.
class ScopedWin32Override
{
public:
    ScopedWin32Override() : saved(win32()) {}
    ~ScopedWin32Override() { win32() = saved; }
    ScopedWin32Override(const ScopedWin32Override&) = delete;
    ScopedWin32Override& operator=(const ScopedWin32Override&) = delete;

private:
    Win32Api saved;
};

}  // namespace platform
