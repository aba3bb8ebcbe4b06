// Replaces the text of the installer's path box as a person would (a click
// into the box, End, Backspace until it is empty, the path typed) but through
// the window's own messages. X key events reach the installer only when Wine
// gets round to them, and Wine reads the modifiers' state at that moment, so
// on a busy machine a Ctrl went missing or a key came twice; a sent message
// is handled whole and in order before SendMessage returns, so when this
// program ends the box holds exactly the path.
// Usage: enter_path <window title> <x> <y> <path>   (client coordinates)
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace
{

// More than the box ever holds in the journeys: Backspace on an empty box
// does nothing.
constexpr int erasedCharacters = 1024;

// A character message as the keyboard makes it: the key's scan code in bits
// 16-23, from which the page tells the key apart from the character.
LPARAM characterFlags(wchar_t c)
{
    const SHORT key = ::VkKeyScanW(c);
    const UINT scanCode = key == -1 ? 0 : ::MapVirtualKeyW(LOBYTE(key), MAPVK_VK_TO_VSC);
    return static_cast<LPARAM>(1 | (scanCode << 16));
}

void typeCharacter(HWND window, wchar_t c)
{
    ::SendMessageW(window, WM_CHAR, c, characterFlags(c));
}

void pressKey(HWND window, UINT key)
{
    const LPARAM flags = static_cast<LPARAM>(1 | (::MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16));
    ::SendMessageW(window, WM_KEYDOWN, key, flags);
    ::SendMessageW(window, WM_KEYUP, key, flags | (1 << 30) | (1u << 31));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
    {
        std::fwprintf(stderr, L"usage: enter_path <window title> <x> <y> <path>\n");
        return 2;
    }
    HWND window = ::FindWindowW(nullptr, argv[1]);
    if (window == nullptr)
    {
        std::fwprintf(stderr, L"no window titled %ls\n", argv[1]);
        return 1;
    }
    const LPARAM point = MAKELPARAM(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10));
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
    ::SendMessageW(window, WM_LBUTTONUP, 0, point);

    // The click must have given the window the keyboard focus, or the keys
    // below would reach nothing.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus != window)
    {
        std::fwprintf(stderr, L"the click did not give the window the focus\n");
        return 1;
    }

    pressKey(window, VK_END);
    for (int i = 0; i < erasedCharacters; ++i)
        typeCharacter(window, L'\b');
    for (const wchar_t* c = argv[4]; *c != L'\0'; ++c)
        typeCharacter(window, *c);
    return 0;
}
