// The uninstaller's page in the real window and look on the desktop,
// driven by a stand-in for its controller: what each view shows and
// announces, what its buttons ask when clicked and from the keyboard, the
// focus each view gives, Tab's order, Escape only while the close button is
// enabled, and what screen readers are told of each control.
#include "tests/ui/key_input.h"
#include "tests/ui/ui_test_support.h"
#include "ui/announcer.h"
#include "ui/main_window.h"
#include "ui/uninstall_page.h"
#include "ui/uninstall_page_actions.h"
#include "ui/xslider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace uitest;

constexpr wchar_t windowTitle[] = L"Plovix0.1.6卸载程序";

// Records each request as a word, in order, and does nothing else, so the window outlives a
// request to quit and a test can compare the whole list.
class FakeUninstallActions final : public UninstallPageActions
{
public:
    void beginUninstallFromPage() override { asked.push_back(L"uninstall"); }
    void quitUninstaller() override { asked.push_back(L"quit"); }

    std::vector<std::wstring> asked;
};

// Kept outside the fixture because hear is handed over by its address and has no object to store
// into. It outlives a test, so SetUp empties it.
std::vector<juce::String> heard;

void hear(const juce::String& said)
{
    heard.push_back(said);
}

class UninstallWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // The sink goes in before the page is built. The confirm view shown below is announced
        // too, so a test that compares heard has to clear it first.
        previousSink = ui::setAnnouncementSink(&hear);
        heard.clear();
        page.buildPage();
        window->setVisible(true);
        page.showConfirmView();
        window->toFront(true);
        // Activation arrives through messages, so they are dispatched while waiting. A failure
        // here makes GoogleTest skip the test body but still run TearDown, which puts the old sink
        // back.
        ASSERT_TRUE(dispatchUntil([this] { return window->isActiveWindow(); }));
    }

    void TearDown() override { ui::setAnnouncementSink(previousSink); }

    // Hides uitest::child inside the fixture and takes the id itself. The result is dereferenced
    // unchecked, so the id must belong to a child the page already has, which means after
    // buildPage.
    juce::Component& child(const char* id) { return *page.findChildWithID(id); }

    // The cast is to a reference, so an id that is not a label's throws std::bad_cast instead of
    // giving null.
    juce::String labelText(const char* id) { return dynamic_cast<juce::Label&>(child(id)).getText(); }

    // The ids of the buttons that show.
    std::set<std::string> shownButtons()
    {
        std::set<std::string> shown;
        for (const char* id : {uninstallPageChild::uninstall, uninstallPageChild::cancel, uninstallPageChild::done,
                               uninstallPageChild::exit})
            if (child(id).isVisible())
                shown.insert(id);
        return shown;
    }

    // The id of the page's child that has the focus. "none" stands both for no focus at all and
    // for a focus outside the page, such as on the window itself.
    std::string focused()
    {
        juce::Component* focus = juce::Component::getCurrentlyFocusedComponent();
        return focus == nullptr || !page.isParentOf(focus) ? "none" : focus->getComponentID().toStdString();
    }

    // Declared before the window because the page and the window's callback both use it: members
    // are destroyed in reverse order, so it is still there while they go.
    FakeUninstallActions actions;
    // The window's callback records the same "quit" as the page's own request, so a test sees one
    // word whichever of the two asked.
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(
        windowTitle, std::make_unique<UninstallPage>(actions, L"Plovix0.1.6"), [this] { actions.quitUninstaller(); });
    // The window was given the page, so this reference is good only as long as the window is, and
    // it must be declared after it.
    UninstallPage& page = *dynamic_cast<UninstallPage*>(window->getPage());
    ui::AnnouncementSink previousSink = nullptr;
};

struct View
{
    const char* name;
    // Runs from the confirm view with heard emptied. What every call in it announces counts, so a
    // row that passes through the removing view lists that view's text first.
    std::function<void(UninstallPage&)> show;
    const wchar_t* status;
    const wchar_t* message;  // null: the message line is hidden
    std::set<std::string> buttons;
    std::string focus;
    // One entry per announcement, in order. The confirm view joins its status and message into a
    // single entry, while the end views announce theirs separately.
    std::vector<const wchar_t*> announced;
};

const View views[] = {
    {"confirm",
     [](UninstallPage& p) { p.showConfirmView(); },
     L"确定要卸载吗？",
     L"将删除程序、快捷方式和注册表记录。",
     {"uninstall", "cancel"},
     "uninstall",
     {L"确定要卸载吗？ 将删除程序、快捷方式和注册表记录。"}},
    {"removing",
     [](UninstallPage& p) {
         p.showRemovingView();
         // 41 of 100 must show as 41% in the status, yet the row expects just the announcement
         // without a figure: progress is seen but not spoken.
         p.showProgress(41, 100);
     },
     L"正在卸载（41%）",
     nullptr,
     {},
     "none",
     {L"正在卸载"}},
    {"done",
     [](UninstallPage& p) {
         p.showRemovingView();
         p.showDoneView(false);
     },
     L"卸载完成！",
     nullptr,
     {"done"},
     "done",
     {L"正在卸载", L"卸载完成！"}},
    {"done, what the user made kept",
     [](UninstallPage& p) {
         p.showRemovingView();
         p.showDoneView(true);
     },
     L"卸载完成！",
     L"已保留您修改或添加的文件。",
     {"done"},
     "done",
     {L"正在卸载", L"卸载完成！", L"已保留您修改或添加的文件。"}},
    {"failed",
     [](UninstallPage& p) {
         p.showRemovingView();
         p.showRemovalFailed();
     },
     L"发生错误了！",
     L"部分文件未能删除，请重启后再卸载。",
     {"exit"},
     "exit",
     {L"正在卸载", L"发生错误了！", L"部分文件未能删除，请重启后再卸载。"}},
    {"nothing recorded",
     [](UninstallPage& p) { p.showNoInstallation(); },
     L"发生错误了！",
     L"此目录中没有安装记录。",
     {"exit"},
     "exit",
     {L"发生错误了！", L"此目录中没有安装记录。"}},
    {"record unreadable",
     [](UninstallPage& p) { p.showRecordUnreadable(); },
     L"发生错误了！",
     L"安装记录已损坏，无法卸载。",
     {"exit"},
     "exit",
     {L"发生错误了！", L"安装记录已损坏，无法卸载。"}},
    {"directory refused",
     [](UninstallPage& p) { p.showDirectoryRefused(); },
     L"发生错误了！",
     L"安装目录不安全，无法卸载。",
     {"exit"},
     "exit",
     {L"发生错误了！", L"安装目录不安全，无法卸载。"}},
};

TEST_F(UninstallWindow, EachViewShowsItsTextsButtonsAndFocusAndIsAnnounced)
{
    for (const View& view : views)
    {
        SCOPED_TRACE(view.name);
        page.showConfirmView();
        // An earlier row may have left its end button showing. Hiding both by hand means that
        // shownButtons reports what this row's own calls show.
        for (const char* id : {uninstallPageChild::done, uninstallPageChild::exit})
            child(id).setVisible(false);
        // Cleared after the return to the confirm view, which is itself announced. The first row
        // shows that view a second time and expects to hear it again.
        heard.clear();
        view.show(page);
        EXPECT_EQ(labelText(uninstallPageChild::status), text(view.status));
        EXPECT_EQ(child(uninstallPageChild::message).isVisible(), view.message != nullptr);
        if (view.message != nullptr)
            EXPECT_EQ(labelText(uninstallPageChild::message), text(view.message));
        EXPECT_EQ(shownButtons(), view.buttons);
        // Tied to the row's name, so renaming that row means changing this too. The std::string
        // makes it compare characters and not pointers.
        EXPECT_EQ(child(uninstallPageChild::progress).isVisible(), std::string(view.name) == "removing");
        EXPECT_EQ(focused(), view.focus);
        std::vector<juce::String> expected;
        for (const wchar_t* said : view.announced)
            expected.push_back(text(said));
        // Compares the whole list, so an extra, missing or reordered announcement fails as well as
        // a wrong text.
        EXPECT_EQ(heard, expected);
    }
}

TEST_F(UninstallWindow, TheInstallersLookAndPlaces)
{
    struct Row
    {
        const char* id;
        // Position and size within the page. Done shares its place with uninstall, and exit with
        // cancel; no view in the table above shows both of a pair.
        juce::Rectangle<int> bounds;
        // Compared in the loop for text buttons alone; the title is a label, and its text is
        // checked after the loop.
        const wchar_t* text;
    };
    const Row rows[] = {
        {uninstallPageChild::title, {30, 66, 120, 16}, L"Plovix0.1.6"},
        {uninstallPageChild::progress, {30, 134, 366, 20}, nullptr},
        {uninstallPageChild::uninstall, {322, 248, 76, 36}, L"卸载"},
        {uninstallPageChild::cancel, {230, 248, 76, 36}, L"取消"},
        {uninstallPageChild::done, {322, 248, 76, 36}, L"完成"},
        {uninstallPageChild::exit, {230, 248, 76, 36}, L"退出"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(child(row.id).getBounds(), row.bounds);
        if (auto* button = dynamic_cast<juce::TextButton*>(&child(row.id)))
            EXPECT_EQ(button->getButtonText(), text(row.text));
    }
    EXPECT_EQ(labelText(uninstallPageChild::title), text(L"Plovix0.1.6"));
    // The installer's page's colours: blue main buttons, grey others, its ground.
    const juce::Image image = snapshot(page);
    EXPECT_EQ(argb(image, 5, 5), 0xFF2C313Bu);
    // Sampled 6 pixels in from the button's left edge (322 + 6) at half its height (248 + 18).
    // Each channel may be off by 16, so green 0x8E passes from 0x7E to 0x9E; the ground above must
    // match exactly.
    EXPECT_LE(colourDistance(image.getPixelAt(328, 266), juce::Colour(0xFF008EE8)), 16);
    EXPECT_LE(colourDistance(image.getPixelAt(236, 266), juce::Colour(0xFF3F444D)), 16);
}

TEST_F(UninstallWindow, ClicksAskForWhatTheButtonsSay)
{
    // Returns once the window has handled the button's release, and with it the click, so the list
    // can be compared at once.
    ASSERT_TRUE(clickAndWait(child(uninstallPageChild::cancel)));
    EXPECT_EQ(actions.asked, std::vector<std::wstring>{L"quit"});
    actions.asked.clear();
    ASSERT_TRUE(clickAndWait(child(uninstallPageChild::uninstall)));
    EXPECT_EQ(actions.asked, std::vector<std::wstring>{L"uninstall"});
    for (const std::function<void(UninstallPage&)> end :
         {std::function<void(UninstallPage&)>([](UninstallPage& p) { p.showDoneView(false); }),
          std::function<void(UninstallPage&)>([](UninstallPage& p) { p.showRemovalFailed(); })})
    {
        actions.asked.clear();
        page.showRemovingView();
        end(page);
        // The second round reaches exit only if done, shown by the first round, has been hidden
        // again by then.
        const char* button
            = child(uninstallPageChild::done).isVisible() ? uninstallPageChild::done : uninstallPageChild::exit;
        ASSERT_TRUE(clickAndWait(child(button)));
        EXPECT_EQ(actions.asked, std::vector<std::wstring>{L"quit"}) << button;
    }
}

class UninstallKeyboard : public UninstallWindow
{
protected:
    void SetUp() override
    {
        // Comes first because keys go to the active window, and the base class waits for the
        // window to become that.
        UninstallWindow::SetUp();
        ASSERT_TRUE(keys.warmUp());
    }

    KeyInput keys{*window};
};

TEST_F(UninstallKeyboard, TabFollowsTheReadingOrderAndEnterUninstalls)
{
    ASSERT_EQ(focused(), "uninstall");
    // Reading order: the left button first, where Tab starts.
    EXPECT_EQ(page.createKeyboardFocusTraverser()->getDefaultComponent(&page), &child(uninstallPageChild::cancel));
    // The focus starts on uninstall, the last of the two buttons, so the first Tab wraps round to
    // cancel, the second moves on and the third wraps again. Shift+Tab then wraps backwards from
    // cancel.
    for (const std::string next : {"cancel", "uninstall", "cancel"})
    {
        keys.press({VK_TAB});
        EXPECT_EQ(focused(), next);
    }
    keys.press({VK_SHIFT, VK_TAB});
    EXPECT_EQ(focused(), "uninstall");
    keys.press({VK_RETURN});
    EXPECT_TRUE(dispatchUntil([this] { return !actions.asked.empty(); }, 5000));
    EXPECT_EQ(actions.asked, std::vector<std::wstring>{L"uninstall"});
    // The focus mark around the focused control, as on the installer's page.
    EXPECT_EQ(page.focusMarkTarget(), &child(uninstallPageChild::uninstall));
}

TEST_F(UninstallKeyboard, EscapeAsksToQuitOnlyWhileTheCloseButtonIsEnabled)
{
    // The test sets the close button's state itself, in the controller's place, so the result does
    // not depend on the view changing it.
    window->getCloseButton()->setEnabled(false);
    page.showRemovingView();
    keys.press({VK_ESCAPE});
    EXPECT_TRUE(actions.asked.empty()) << "not while it removes";

    window->getCloseButton()->setEnabled(true);
    page.showDoneView(false);
    keys.press({VK_ESCAPE});
    // Needs no clearing first: the check above has just found the list empty, so a "quit" here
    // comes from the second Escape.
    EXPECT_TRUE(dispatchUntil([this] { return !actions.asked.empty(); }, 5000));
    EXPECT_EQ(actions.asked, std::vector<std::wstring>{L"quit"});
}

TEST_F(UninstallWindow, EveryControlHasItsRoleAndName)
{
    struct Control
    {
        const char* what;
        juce::Component* component;
        juce::AccessibilityRole role;
        // An empty name means that the title is not compared, as for the progress bar.
        const wchar_t* name;
    };
    const Control controls[] = {
        {"window", window.get(), juce::AccessibilityRole::window, windowTitle},
        {"uninstall", &child(uninstallPageChild::uninstall), juce::AccessibilityRole::button, L"卸载"},
        {"cancel", &child(uninstallPageChild::cancel), juce::AccessibilityRole::button, L"取消"},
        {"done", &child(uninstallPageChild::done), juce::AccessibilityRole::button, L"完成"},
        {"exit", &child(uninstallPageChild::exit), juce::AccessibilityRole::button, L"退出"},
        {"progress", &child(uninstallPageChild::progress), juce::AccessibilityRole::progressBar, L""},
    };
    for (const Control& control : controls)
    {
        SCOPED_TRACE(control.what);
        // JUCE gives a handler only to an accessible component inside a window that has a native
        // handle, which SetUp has provided.
        juce::AccessibilityHandler* handler = control.component->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->getRole(), control.role);
        if (*control.name != L'\0')
            EXPECT_EQ(handler->getTitle(), text(control.name));
    }
    page.showRemovingView();
    page.showProgress(1, 3);
    auto* value = dynamic_cast<juce::AccessibilityRangedNumericValueInterface*>(
        child(uninstallPageChild::progress).getAccessibilityHandler()->getValueInterface());
    ASSERT_NE(value, nullptr);
    // 1 of 3 is 33.33 percent, and the value reported is the whole percent, which a double holds
    // exactly, so plain equality works.
    EXPECT_EQ(value->getCurrentValue(), 33.0);
}

}  // namespace
