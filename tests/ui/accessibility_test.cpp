// What screen readers get from the installer's window under Wine: each
// control's role and name, the progress bar's value, the window's name, and
// what is announced as the page changes.
#include "tests/ui/running_window.h"
#include "ui/announcer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using namespace uitest;

std::vector<juce::String> heard;

void hear(const juce::String& text)
{
    heard.push_back(text);
}

class AccessiblePage : public RunningWindow
{
protected:
    void SetUp() override
    {
        previous = ui::setAnnouncementSink(&hear);
        heard.clear();
        RunningWindow::SetUp();
    }

    void TearDown() override { ui::setAnnouncementSink(previous); }

    MainContentComponent& page() { return *window->getContent(); }

    juce::Component& box() { return *child(page(), directoryChooser)->getChildComponent(0); }

    juce::Component& boxText()
    {
        for (juce::Component* part : box().getChildren())
            if (dynamic_cast<juce::Label*>(part) != nullptr)
                return *part;
        ADD_FAILURE() << "the path box has no text";
        return box();
    }

    juce::Component& browse()
    {
        for (juce::Component* part : child(page(), directoryChooser)->getChildren())
            if (dynamic_cast<juce::Button*>(part) != nullptr)
                return *part;
        ADD_FAILURE() << "the path box has no button";
        return box();
    }

    ui::AnnouncementSink previous = nullptr;
};

TEST_F(AccessiblePage, EveryControlHasItsRoleAndName)
{
    struct Control
    {
        const char* what;
        std::function<juce::Component&()> component;
        juce::AccessibilityRole role;
        const wchar_t* name;
    };
    const Control controls[] = {
        {"window", [this]() -> juce::Component& { return *window; }, juce::AccessibilityRole::window,
         L"Plovix0.1.6安装程序"},
        {"path box", [this]() -> juce::Component& { return boxText(); }, juce::AccessibilityRole::editableText,
         L"安装目录"},
        {"browse", [this]() -> juce::Component& { return browse(); }, juce::AccessibilityRole::button, L"浏览"},
        {"licence link", [this]() -> juce::Component& { return *child(page(), agreementLink); },
         juce::AccessibilityRole::hyperlink, L"软件许可协议"},
        {"install", [this]() -> juce::Component& { return *child(page(), installButton); },
         juce::AccessibilityRole::button, L"安装"},
        {"exit", [this]() -> juce::Component& { return *child(page(), exitButton); }, juce::AccessibilityRole::button,
         L"退出"},
        {"launch", [this]() -> juce::Component& { return *child(page(), launchButton); },
         juce::AccessibilityRole::button, L"启动"},
    };
    for (const Control& control : controls)
    {
        juce::AccessibilityHandler* handler = control.component().getAccessibilityHandler();
        ASSERT_NE(handler, nullptr) << control.what;
        EXPECT_EQ(handler->getRole(), control.role) << control.what;
        EXPECT_EQ(handler->getTitle(), text(control.name)) << control.what;
    }
}

TEST_F(AccessiblePage, ThePathBoxsEditorIsNamedAsTheBox)
{
    dynamic_cast<juce::Label&>(boxText()).showEditor();
    auto* editor = dynamic_cast<juce::Label&>(boxText()).getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getAccessibilityHandler(), nullptr);
    EXPECT_EQ(editor->getAccessibilityHandler()->getRole(), juce::AccessibilityRole::editableText);
    EXPECT_EQ(editor->getAccessibilityHandler()->getTitle(), text(L"安装目录"));
}

TEST_F(AccessiblePage, TheProgressBarIsAProgressIndicatorInPercent)
{
    page().showInstallingView();
    auto* bar = child(page(), progressBar);
    juce::AccessibilityHandler* handler = bar->getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::progressBar);
    auto* value = dynamic_cast<juce::AccessibilityRangedNumericValueInterface*>(handler->getValueInterface());
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->isReadOnly());
    EXPECT_EQ(value->getRange().getMaximumValue(), 100.0);

    const std::pair<std::pair<std::uint32_t, std::uint32_t>, double> cases[]
        = {{{0, 0}, 0.0}, {{29, 100}, 29.0}, {{1, 3}, 33.0}, {{163, 163}, 100.0}};
    for (const auto& [progress, percent] : cases)
    {
        page().showCopyProgress(progress.first, progress.second);
        EXPECT_EQ(value->getCurrentValue(), percent) << progress.first << "/" << progress.second;
    }
}

TEST_F(AccessiblePage, EachViewAndMessageIsAnnouncedAndProgressIsNot)
{
    struct Change
    {
        std::function<void(MainContentComponent&)> make;
        const wchar_t* announced;  // nothing when null
    };
    const Change changes[] = {
        {[](MainContentComponent& p) { p.showDirectoryView(); }, L"安装目录"},
        {[](MainContentComponent& p) { p.showDirectoryInvalid(); }, L"安装目录非法，请重新选择！"},
        {[](MainContentComponent& p) { p.showDiskSpaceLow(); }, L"安装磁盘空间不足，请重新选择！"},
        {[](MainContentComponent& p) { p.showInstallingView(); }, L"正在安装"},
        {[](MainContentComponent& p) { p.showExtractionProgress(5, 10); }, nullptr},
        {[](MainContentComponent& p) { p.showCopyProgress(5, 10); }, nullptr},
        {[](MainContentComponent& p) { p.showFinishedView(); }, L"安装完成！"},
        {[](MainContentComponent& p) { p.showSuccess(); }, L"安装成功"},
        {[](MainContentComponent& p) { p.showErrorView(); }, L"发生错误了！"},
        {[](MainContentComponent& p) { p.showCopyFailed(); }, L"复制文件失败，请重启后尝试。"},
        {[](MainContentComponent& p) { p.showPackageDamaged(); }, L"安装包损坏，请重新下载！"},
    };
    int step = 0;
    for (const Change& change : changes)
    {
        heard.clear();
        change.make(page());
        const std::vector<juce::String> expected = change.announced != nullptr
            ? std::vector<juce::String>{text(change.announced)}
            : std::vector<juce::String>{};
        EXPECT_EQ(heard, expected) << "change " << step;
        ++step;
    }
}

// The question before a downgrade is said like the page's other messages,
// and the button that answers it is named for what it does.
TEST_F(AccessiblePage, TheDowngradeQuestionIsAnnouncedAndNamesTheButtonThatAnswersIt)
{
    heard.clear();
    page().showDowngradeQuestion();
    EXPECT_EQ(heard, std::vector<juce::String>{text(L"已安装更新的版本，确定降级安装吗？")});
    juce::AccessibilityHandler* handler = child(page(), installButton)->getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(handler->getTitle(), text(L"继续安装"));
}

}  // namespace
