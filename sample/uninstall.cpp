// The sample product's uninstaller: the installer only names it in the
// registry, so it does no more than record that it ran (uninstall-ran.txt).

#include "sample/evidence.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return sample::writeMarker(L"uninstall-ran.txt", sample::processFacts()) ? 0 : 1;
}
