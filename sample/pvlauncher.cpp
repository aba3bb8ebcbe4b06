// The sample product's launcher: it only records how it was started
// (pvlauncher-ran.txt), which is what the installer's launch is judged by.

#include "sample/evidence.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return sample::writeMarker(L"pvlauncher-ran.txt", sample::processFacts()) ? 0 : 1;
}
