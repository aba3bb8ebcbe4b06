// The page from the keyboard alone, with real keys on the real desktop:
// where the focus starts on each view, the order Tab and Shift+Tab follow,
// what Enter does, and the focus mark a key shows and a click hides.
#include "tests/ui/key_input.h"
#include "tests/ui/running_window.h"
#include "ui/colours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace uitest;

class KeyboardPage : public RunningWindow
{
protected:
    void SetUp() override
    {
        RunningWindow::SetUp();
        ASSERT_TRUE(keys.warmUp());
    }

    MainContentComponent& page() { return *window->getContent(); }

    void press(std::initializer_list<WORD> pressed) { keys.press(pressed); }

    // The control that has the keyboard focus, by name: the page's child ids,
    // "box" and "browse" for the path box's parts.
    std::string focused()
    {
        juce::Component* focus = juce::Component::getCurrentlyFocusedComponent();
        auto* chooser = child(page(), directoryChooser);
        if (focus == nullptr || !page().isParentOf(focus))
            return "none";
        if (chooser->isParentOf(focus))
            return dynamic_cast<juce::ComboBox*>(focus) != nullptr || chooser->getChildComponent(0)->isParentOf(focus)
                ? "box"
                : "browse";
        return focus->getComponentID().toStdString();
    }

    bool asked(const wchar_t* what) const
    {
        return std::find(actions.asked.begin(), actions.asked.end(), what) != actions.asked.end();
    }

    KeyInput keys{*window};
};

TEST_F(KeyboardPage, EachViewGivesItsMainButtonTheFocus)
{
    struct View
    {
        const char* name;
        std::function<void(MainContentComponent&)> show;
        std::string focus;
    };
    const View views[] = {
        {"directory", [](MainContentComponent& p) { p.showDirectoryView(); }, "install"},
        {"finished",
         [](MainContentComponent& p) {
             p.showInstallingView();
             p.showFinishedView();
         },
         "launch"},
        {"error",
         [](MainContentComponent& p) {
             p.showInstallingView();
             p.showErrorView();
             p.showCopyFailed();
         },
         "exit"},
    };
    for (const View& view : views)
    {
        view.show(page());
        EXPECT_EQ(focused(), view.focus) << view.name;
    }
}

TEST_F(KeyboardPage, TabFollowsTheReadingOrderBothWays)
{
    ASSERT_EQ(focused(), "install");
    const std::vector<std::string> forward = {"box", "browse", "agreementLink", "exit", "install"};
    for (const std::string& next : forward)
    {
        press({VK_TAB});
        EXPECT_EQ(focused(), next);
    }
    const std::vector<std::string> backward = {"exit", "agreementLink", "browse", "box", "install"};
    for (const std::string& next : backward)
    {
        press({VK_SHIFT, VK_TAB});
        EXPECT_EQ(focused(), next);
    }
}

TEST_F(KeyboardPage, TabSkipsWhatIsDisabled)
{
    child(page(), exitButton)->setEnabled(false);
    press({VK_SHIFT, VK_TAB});
    EXPECT_EQ(focused(), "agreementLink");
}

TEST_F(KeyboardPage, EnterInstallsFromTheButtonAndFromThePathBox)
{
    press({VK_RETURN});
    ASSERT_TRUE(dispatchUntil([this] { return asked(L"install"); }, 5000));
    EXPECT_EQ(actions.checked, std::vector<std::wstring>{actions.proposed});

    actions.asked.clear();
    actions.checked.clear();
    press({VK_TAB});
    ASSERT_EQ(focused(), "box");
    // What was typed into the box's editor is what the check gets.
    auto* editor = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE(editor, nullptr);
    editor->setText(text(L"D:\\游戏\\Plovix"), true);
    press({VK_RETURN});
    ASSERT_TRUE(dispatchUntil([this] { return asked(L"install"); }, 5000));
    EXPECT_EQ(actions.checked, std::vector<std::wstring>{L"D:\\游戏\\Plovix"});
}

// The first Enter asks, the focus stays where the answer is, the second
// goes on.
TEST_F(KeyboardPage, EnterAsksBeforeADowngradeAndASecondEnterInstalls)
{
    actions.older = true;
    press({VK_RETURN});
    ASSERT_TRUE(dispatchUntil([this] { return labelText(page(), messageLabel).isNotEmpty(); }, 5000));
    EXPECT_EQ(labelText(page(), messageLabel), text(L"已安装更新的版本，确定降级安装吗？"));
    EXPECT_TRUE(actions.asked.empty()) << "nothing checked or begun before the answer";
    EXPECT_EQ(focused(), "install");
    press({VK_RETURN});
    ASSERT_TRUE(dispatchUntil([this] { return asked(L"install"); }, 5000));
    EXPECT_EQ(actions.checked, std::vector<std::wstring>{actions.proposed});
}

TEST_F(KeyboardPage, EscapeInThePathBoxAsksToQuit)
{
    press({VK_TAB});
    ASSERT_EQ(focused(), "box");
    press({VK_ESCAPE});
    EXPECT_TRUE(dispatchUntil([this] { return quitAsked(); }, 5000));
}

TEST_F(KeyboardPage, EnterOnTheFinishedViewLaunches)
{
    page().showInstallingView();
    page().showFinishedView();
    press({VK_RETURN});
    EXPECT_TRUE(dispatchUntil([this] { return asked(L"launch"); }, 5000));
}

TEST_F(KeyboardPage, AKeyShowsTheFocusMarkAndAClickHidesIt)
{
    // The mark's left edge, 3 pixels left of the focused control.
    auto markAt = [this](Child which) {
        const auto bounds
            = page().getLocalArea(child(page(), which)->getParentComponent(), child(page(), which)->getBounds());
        const juce::Image image = snapshot(page());
        return argb(image, bounds.getX() - 3, bounds.getCentreY()) == ui::ownPalette.light.getARGB();
    };
    // The set-up's key has shown it on the focused button; a click hides it.
    EXPECT_EQ(page().focusMarkTarget(), child(page(), installButton));
    EXPECT_TRUE(markAt(installButton));
    ASSERT_TRUE(clickAndWait(*child(page(), titleLabel)));
    EXPECT_EQ(page().focusMarkTarget(), nullptr);
    EXPECT_FALSE(markAt(installButton));

    press({VK_SHIFT, VK_TAB});
    ASSERT_EQ(focused(), "exit");
    EXPECT_EQ(page().focusMarkTarget(), child(page(), exitButton));
    EXPECT_TRUE(markAt(exitButton));
    EXPECT_FALSE(markAt(installButton));

    ASSERT_TRUE(clickAndWait(*child(page(), titleLabel)));
    EXPECT_EQ(page().focusMarkTarget(), nullptr);
    EXPECT_FALSE(markAt(exitButton));
}

}  // namespace
