#pragma once
// Real keys for a window on the desktop (Wine under Xvfb), each sent once
// the window has handled the one before, for the keyboard tests of both
// pages.

#include "tests/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace uitest
{

class KeyInput
{
public:
    explicit KeyInput(juce::DocumentWindow& window) : window(window) {}

    // Under Wine the first keys a process gets are not all seen: the first
    // one never shows in GetAsyncKeyState, through which JUCE reads the
    // modifiers, and its release can go missing. A key that means nothing to
    // the page goes first, until one press comes through whole. A key that
    // did not reach the window at all went where the system's focus was:
    // said, and the window made the active one again.
    testing::AssertionResult warmUp()
    {
        std::string seen;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const bool down = send(VK_F24, 0, WM_KEYDOWN, 10000);
            if (down && send(VK_F24, KEYEVENTF_KEYUP, WM_KEYUP, 5000))
                return testing::AssertionSuccess();
            if (down)
                continue;
            seen += focusReport();
            window.toFront(true);
            if (!dispatchUntil([this] { return window.isActiveWindow(); }))
                return testing::AssertionFailure() << "the window never became the active one" << seen;
        }
        return testing::AssertionFailure() << "no key came through whole" << seen;
    }

    bool send(WORD key, DWORD flags, UINT handledAs, int milliseconds = 60000)
    {
        HandledMessages handled(handle());
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = flags;
        ::SendInput(1, &input, sizeof(INPUT));
        return handled.waitFor(handledAs, 1, milliseconds);
    }

    // Presses the keys in turn and releases them in reverse, each once the
    // window has handled the one before: JUCE reads the modifiers' state as
    // it is when it handles a key, not as it was when the key came.
    void press(std::initializer_list<WORD> keys)
    {
        for (WORD key : keys)
        {
            ASSERT_TRUE(send(key, 0, WM_KEYDOWN)) << "key " << key << " never reached the window";
            ASSERT_TRUE(dispatchUntil([key] { return (::GetAsyncKeyState(key) & 0x8000) != 0; }));
        }
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            ASSERT_TRUE(send(*key, KEYEVENTF_KEYUP, WM_KEYUP)) << "key " << *key << " never came up";
    }

private:
    HWND handle() { return static_cast<HWND>(window.getWindowHandle()); }

    // Where the system's focus and foreground were, beside this window.
    std::string focusReport()
    {
        const auto describe = [](HWND other) {
            wchar_t title[128] = {};
            DWORD process = 0;
            if (other != nullptr)
            {
                ::GetWindowTextW(other, title, 128);
                ::GetWindowThreadProcessId(other, &process);
            }
            return std::to_string(reinterpret_cast<std::uintptr_t>(other)) + " \"" + juce::String(title).toStdString()
                + "\" of process " + std::to_string(process);
        };
        return "; this window " + describe(handle()) + " (this is process " + std::to_string(::GetCurrentProcessId())
            + "), focus " + describe(::GetFocus()) + ", foreground " + describe(::GetForegroundWindow());
    }

    juce::DocumentWindow& window;
};

}  // namespace uitest
