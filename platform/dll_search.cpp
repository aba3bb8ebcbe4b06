#include "platform/dll_search.h"

#include <windows.h>

namespace platform
{

void restrictDllSearchToSystem32()
{
    using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
    // kernel32 is mapped into every process before its first instruction runs.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    const FARPROC proc = ::GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (proc == nullptr)
        return;
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(proc));
    setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace platform
