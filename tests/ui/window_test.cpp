// The main window on the real desktop (Wine under Xvfb): its frame and
// sizes, the empty title bar with the image close button, and the close rule
// driven by real window messages, keys and mouse input.
#include "steps/shared_state.h"
#include "tests/ui/fake_page_actions.h"
#include "tests/ui/running_window.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"
#include "ui/png_resource.h"
#include "ui/xdocumentwindowbutton.h"
#include "ui/xlookandfeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using steps::installerWindowTitle;

namespace
{

using namespace uitest;

TEST(MainWindowTest, FixedDarkFrameWithContentAndOnlyACloseButton)
{
    FakePageActions actions;
    MainWindow window(installerWindowTitle(), actions);

    EXPECT_EQ(window.getName(), text(L"Plovix0.1.6安装程序"));
    EXPECT_EQ(window.getBackgroundColour().getARGB(), 0xFF2C313Bu);
    EXPECT_FALSE(window.isUsingNativeTitleBar());
    EXPECT_FALSE(window.isResizable());
    EXPECT_EQ(window.getTitleBarHeight(), 52);
    EXPECT_EQ(window.getWidth(), 428);
    EXPECT_EQ(window.getHeight(), 372);
    EXPECT_EQ(window.getContent()->getBounds(), juce::Rectangle<int>(1, 53, 426, 318));
    EXPECT_EQ(window.getContentComponent(), window.getContent());

    ASSERT_NE(window.getCloseButton(), nullptr);
    EXPECT_NE(dynamic_cast<XDocumentWindowButton*>(window.getCloseButton()), nullptr);
    EXPECT_EQ(window.getCloseButton()->getBounds(), juce::Rectangle<int>(370, 1, 46, 52));
    EXPECT_TRUE(window.getCloseButton()->isEnabled());
    EXPECT_EQ(window.getMinimiseButton(), nullptr);
    EXPECT_EQ(window.getMaximiseButton(), nullptr);

    EXPECT_NE(dynamic_cast<XLookAndFeel*>(&window.getLookAndFeel()), nullptr);
    EXPECT_EQ(&window.getContent()->getLookAndFeel(), &window.getLookAndFeel());

    // Centred as the 430 × 426 window that the content first made it.
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds())->userArea;
    EXPECT_EQ(window.getPosition(), juce::Point<int>(area.getCentreX() - 215, area.getCentreY() - 213));
}

TEST(MainWindowTest, TitleBarShowsOnlyTheGroundAndTheGreyCross)
{
    FakePageActions actions;
    MainWindow window(installerWindowTitle(), actions);
    window.getContent()->buildPage();
    const juce::Image image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    const juce::Image cross = loadPngResource(106);

    // The cross sits centred in the 46 × 52 button at (370, 1): at (383, 17).
    const juce::Rectangle<int> crossArea(383, 17, 20, 20);
    for (int y = 1; y < 53; ++y)
        for (int x = 1; x < 427; ++x)
            if (!crossArea.contains(x, y))
                ASSERT_EQ(argb(image, x, y), 0xFF2C313Bu) << x << "," << y;
    int crossPixels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            crossPixels += cross.getPixelAt(x, y).getAlpha() > 128 && argb(image, 383 + x, 17 + y) != 0xFF2C313Bu;
    EXPECT_GT(crossPixels, 20);
}

TEST_F(RunningWindow, NoCloseRequestAsksToQuitWhileTheCloseButtonIsDisabled)
{
    window->getCloseButton()->setEnabled(false);

    // Each request ends in the message whose handling would close the
    // window: the button's release, or WM_CLOSE, which Alt+F4 and the system
    // command become.
    struct Request
    {
        const char* what;
        std::function<void()> send;
        UINT handledLast;
    };
    const Request requests[] = {
        {"close button click", [this] { clickAt(closeButtonCentre()); }, WM_LBUTTONUP},
        {"Alt+F4",
         [this] {
             sendKeys({VK_MENU, VK_F4});
         },
         WM_CLOSE},
        {"system close command", [this] { ::PostMessageW(handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, WM_CLOSE},
        {"close message (taskbar)", [this] { ::PostMessageW(handle(), WM_CLOSE, 0, 0); }, WM_CLOSE},
        {"Escape", [this] { sendKeys({VK_ESCAPE}); }, WM_KEYUP},
    };
    for (const Request& request : requests)
    {
        HandledMessages handled(handle());
        request.send();
        ASSERT_TRUE(handled.waitFor(request.handledLast)) << request.what << " never reached the window";
        ASSERT_FALSE(quitAsked()) << request.what;
        EXPECT_FALSE(window->getCloseButton()->isEnabled()) << request.what;
    }
}

TEST_F(RunningWindow, CloseButtonClickAsksToQuitWhileEnabled)
{
    clickAt(closeButtonCentre());
    EXPECT_TRUE(dispatchUntil([this] { return quitAsked(); }, 5000));
}

TEST_F(RunningWindow, AltF4AsksToQuitWhileEnabled)
{
    sendKeys({VK_MENU, VK_F4});
    EXPECT_TRUE(dispatchUntil([this] { return quitAsked(); }, 5000));
}

TEST_F(RunningWindow, EscapeAsksToQuitWhileEnabled)
{
    sendKeys({VK_ESCAPE});
    EXPECT_TRUE(dispatchUntil([this] { return quitAsked(); }, 5000));
}

TEST_F(RunningWindow, CloseMessageAsksToQuitWhileEnabled)
{
    ::PostMessageW(handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(dispatchUntil([this] { return quitAsked(); }, 5000));
}

TEST_F(RunningWindow, CrossStaysGreyUnderTheMouseWhileDisabled)
{
    XDocumentWindowButton reference("close");
    reference.setSize(46, 52);
    const juce::Image grey = snapshot(reference);
    reference.setState(juce::Button::buttonOver);
    const juce::Image blue = snapshot(reference);

    auto* close = window->getCloseButton();
    const juce::Point<int> centre = closeButtonCentre();
    ::SetCursorPos(centre.x, centre.y);
    EXPECT_TRUE(dispatchUntil([&] { return samePixels(snapshot(*close), blue); }))
        << "the enabled cross turns blue under the mouse";

    close->setEnabled(false);
    // The mouse moves on over the disabled button: once the window has
    // handled that move, a hover it would bring is there.
    HandledMessages handled(handle());
    ::SetCursorPos(centre.x + 2, centre.y + 2);
    ASSERT_TRUE(handled.waitFor(WM_MOUSEMOVE));
    EXPECT_TRUE(samePixels(snapshot(*close), grey)) << "the disabled cross stays grey under the mouse";
}

TEST_F(RunningWindow, SwitchingWindowsDoesNotEnableTheCloseButton)
{
    window->getCloseButton()->setEnabled(false);

    juce::DocumentWindow other("other", juce::Colours::black, juce::DocumentWindow::allButtons);
    other.setBounds(10, 10, 200, 100);
    other.setVisible(true);
    other.toFront(true);
    ASSERT_TRUE(dispatchUntil([&] { return other.isActiveWindow(); }, 5000));
    window->toFront(true);
    // Active again: activeWindowStatusChanged has run by then.
    ASSERT_TRUE(dispatchUntil([this] { return window->isActiveWindow(); }, 5000));

    EXPECT_FALSE(window->getCloseButton()->isEnabled());
    HandledMessages handled(handle());
    ::PostMessageW(handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(handled.waitFor(WM_CLOSE));
    EXPECT_FALSE(quitAsked());
}

}  // namespace
