#pragma once
// Where the process may load DLLs from by bare name. The installer runs
// elevated from folders that other programs write to (downloads), so a DLL
// beside it must never be taken for a system one.

namespace platform
{

// From now on DLLs named without a path come from the system folder only
// (LOAD_LIBRARY_SEARCH_SYSTEM32). Calls the system directly, not through
// win32(), and needs nothing else of the C or C++ runtime: it runs in the
// first TLS callback, before either is set up. Without
// SetDefaultDllDirectories (Windows 7 lacking KB2533623) it does nothing.
void restrictDllSearchToSystem32();

}  // namespace platform
