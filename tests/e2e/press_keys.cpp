// Gives the installer's window keys and typed text, and nothing else: no
// pointer move, no click. Each argument is a key (tab, enter, escape), erase
// (End, then Backspace until the text before the caret is gone) or
// text=<characters>, sent in order through the window's own messages.
// Fails when the window does not have the keyboard focus to begin with.
// Usage: press_keys <window title> <key>...
#include "tests/e2e/window_keys.h"

#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
    {
        std::fwprintf(stderr, L"usage: press_keys <window title> <key>...\n");
        return 2;
    }
    HWND window = windowkeys::windowTitled(argv[1]);
    if (window == nullptr)
        return 1;
    if (!windowkeys::hasFocus(window))
    {
        std::fwprintf(stderr, L"the window does not have the keyboard focus\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i)
    {
        const std::wstring key = argv[i];
        if (key == L"tab")
            windowkeys::pressKey(window, VK_TAB);
        else if (key == L"enter")
            windowkeys::pressKey(window, VK_RETURN);
        else if (key == L"escape")
            windowkeys::pressKey(window, VK_ESCAPE);
        else if (key == L"erase")
            windowkeys::eraseText(window);
        else if (key.rfind(L"text=", 0) == 0)
            for (wchar_t c : key.substr(5))
                windowkeys::typeCharacter(window, c);
        else
        {
            std::fwprintf(stderr, L"unknown key %ls\n", key.c_str());
            return 2;
        }
    }
    return 0;
}
