// Linked into each installer executable itself (never through a library, from
// which the linker would drop it, as nothing refers to it): the first thing
// that runs in the process. TLS callbacks run before the entry point, hence
// before the C runtime, the static initialisers and JUCE; this one is placed
// before the runtime's own (.CRT$XLC). DLLs that the executable imports are
// resolved even earlier, by the loader: those are system known DLLs or are
// delay-loaded (cmake/delay_imports.cmake), so that none is looked up beside
// the executable.
#include "platform/dll_search.h"

#include <windows.h>

namespace
{

void NTAPI restrictDllSearchAtStart(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        platform::restrictDllSearchToSystem32();
}

}  // namespace

extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK plovixRestrictDllSearch = &restrictDllSearchAtStart;
}
