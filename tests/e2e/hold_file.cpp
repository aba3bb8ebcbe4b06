// Keeps one file open without sharing until it is killed, as a program that
// holds a file of the installation would. Writes <ready marker> once the file
// is held.
// Usage: hold_file <file> <ready marker>
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        std::fwprintf(stderr, L"usage: hold_file <file> <ready marker>\n");
        return 2;
    }
    HANDLE held
        = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
    {
        std::fwprintf(stderr, L"cannot open %ls: error %lu\n", argv[1], ::GetLastError());
        return 1;
    }
    HANDLE marker = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 1;
    ::CloseHandle(marker);
    // The process's end releases the file.
    for (;;)
        ::Sleep(INFINITE);
}
