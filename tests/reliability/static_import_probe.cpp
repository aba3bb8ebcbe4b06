// Imports shlwapi the ordinary way, as the installer once did: its DLL and
// what that DLL imports are resolved by the loader before any code runs.
#include <windows.h>
#include <shlwapi.h>

int wmain()
{
    return ::PathFileExistsW(L"C:\\") ? 0 : 1;
}
