// Replaces the text of the installer's path box as a person would (a click
// into the box, End, Backspace until it is empty, the path typed) but through
// the window's own messages. X key events reach the installer only when Wine
// gets round to them, and Wine reads the modifiers' state at that moment, so
// on a busy machine a Ctrl went missing or a key came twice; a sent message
// is handled whole and in order before SendMessage returns, so when this
// program ends the box holds exactly the path.
// Usage: enter_path <window title> <x> <y> <path>   (client coordinates)
#include "tests/e2e/window_keys.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
    {
        std::fwprintf(stderr, L"usage: enter_path <window title> <x> <y> <path>\n");
        return 2;
    }
    HWND window = windowkeys::windowTitled(argv[1]);
    if (window == nullptr)
        return 1;
    const LPARAM point = MAKELPARAM(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10));
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
    ::SendMessageW(window, WM_LBUTTONUP, 0, point);

    // The click must have given the window the keyboard focus, or the keys
    // below would reach nothing.
    if (!windowkeys::hasFocus(window))
    {
        std::fwprintf(stderr, L"the click did not give the window the focus\n");
        return 1;
    }

    windowkeys::eraseText(window);
    for (const wchar_t* c = argv[4]; *c != L'\0'; ++c)
        windowkeys::typeCharacter(window, *c);
    return 0;
}
