#pragma once
// Keys and characters given to a window through its own messages, as the
// keyboard gives them: a sent message is handled whole and in order before
// SendMessage returns, which X key events on a busy machine are not.

#include <windows.h>

#include <cwchar>

namespace windowkeys
{

// More than the path box ever holds in the journeys: Backspace on an empty
// box does nothing.
constexpr int erasedCharacters = 1024;

// A character message as the keyboard makes it: the key's scan code in bits
// 16-23, from which the page tells the key apart from the character.
inline LPARAM characterFlags(wchar_t c)
{
    const SHORT key = ::VkKeyScanW(c);
    const UINT scanCode = key == -1 ? 0 : ::MapVirtualKeyW(LOBYTE(key), MAPVK_VK_TO_VSC);
    return static_cast<LPARAM>(1 | (scanCode << 16));
}

inline void typeCharacter(HWND window, wchar_t c)
{
    ::SendMessageW(window, WM_CHAR, c, characterFlags(c));
}

inline void pressKey(HWND window, UINT key)
{
    const LPARAM flags = static_cast<LPARAM>(1 | (::MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16));
    ::SendMessageW(window, WM_KEYDOWN, key, flags);
    ::SendMessageW(window, WM_KEYUP, key, flags | (1 << 30) | (1u << 31));
}

// End, then Backspace until the text before the caret is gone.
inline void eraseText(HWND window)
{
    pressKey(window, VK_END);
    for (int i = 0; i < erasedCharacters; ++i)
        typeCharacter(window, L'\b');
}

// The top-level window with that title; says so on the error stream when
// there is none.
inline HWND windowTitled(const wchar_t* title)
{
    HWND window = ::FindWindowW(nullptr, title);
    if (window == nullptr)
        std::fwprintf(stderr, L"no window titled %ls\n", title);
    return window;
}

// Whether the window's thread has given it the keyboard focus; keys sent
// otherwise would reach nothing.
inline bool hasFocus(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus == window;
}

}  // namespace windowkeys
