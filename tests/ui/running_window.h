#pragma once
// The main window with its page on the real desktop (Wine under Xvfb), as
// the controller shows it, driven by a stand-in for the controller and by
// real keys.

#include "steps/shared_state.h"
#include "tests/ui/fake_page_actions.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace uitest
{

// The window with its page on the desktop, as the controller shows it.
class RunningWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        window->getContent()->buildPage();
        window->setVisible(true);
        window->getContent()->showDirectoryView();
        window->toFront(true);
        // Keys and clicks reach the window only once it is the active one.
        ASSERT_TRUE(dispatchUntil([this] { return window->isActiveWindow(); }));
    }

    HWND handle() { return static_cast<HWND>(window->getWindowHandle()); }

    juce::Point<int> closeButtonCentre() { return window->getCloseButton()->getScreenBounds().getCentre(); }

    // What the controller answers by ending the installer.
    bool quitAsked() const
    {
        return std::find(actions.asked.begin(), actions.asked.end(), L"quit") != actions.asked.end();
    }

    void sendKeys(std::initializer_list<WORD> keys)
    {
        std::vector<INPUT> inputs;
        for (WORD key : keys)
        {
            INPUT down = {};
            down.type = INPUT_KEYBOARD;
            down.ki.wVk = key;
            inputs.push_back(down);
        }
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        {
            INPUT up = {};
            up.type = INPUT_KEYBOARD;
            up.ki.wVk = *key;
            up.ki.dwFlags = KEYEVENTF_KEYUP;
            inputs.push_back(up);
        }
        ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }

    FakePageActions actions;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(steps::installerWindowTitle(), actions);
};

}  // namespace uitest
