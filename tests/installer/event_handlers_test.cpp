// The handlers of the seven installer events against the controller's real
// window and page after an interactive start: what each event leaves on the
// page, in the sequences an installation produces.
#include "installer/installer_app.h"
#include "installer/installer_events.h"
#include "platform/win32_api.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"
#include "ui/xslider.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{

using namespace uitest;

struct Event
{
    InstallerEvent event;
    std::uint32_t done;
    std::uint32_t total;
};

// What the user sees after a sequence of events.
struct Outcome
{
    const wchar_t* status;
    const wchar_t* message;
    bool barVisible;
    double bar;
    bool exitVisible;
    bool launchVisible;
    bool closeEnabled;
};

struct EventCase
{
    const char* name;
    std::vector<Event> events;
    Outcome outcome;
};

// Shortcuts are links on the prefix's desktop; the handlers need none.
HRESULT WINAPI noShellLink(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object)
{
    *object = nullptr;
    return E_FAIL;
}

class EventHandlers : public testing::TestWithParam<EventCase>
{
protected:
    void SetUp() override
    {
        platform::win32().CoCreateInstance = &noShellLink;
        controller.run();
        // As beginInstallFromPage leaves it, without starting the worker.
        window().getCloseButton()->setEnabled(false);
        page().showInstallingView();
        // Only now: Wine reads its display set-up from the real registry
        // when the window is made.
        registry.emplace();
        ASSERT_TRUE(registry->isActive());
    }

    void TearDown() override
    {
        registry.reset();
        controller.quitInstaller();
        controller.cleanUp();
    }

    MainWindow& window() { return *controller.getMainWindow(); }
    MainContentComponent& page() { return *window().getContent(); }

    // Children in the order buildPage creates them.
    juce::Label& label(int index) { return *dynamic_cast<juce::Label*>(page().getChildComponent(index)); }
    XSlider& bar() { return *dynamic_cast<XSlider*>(page().getChildComponent(3)); }
    juce::Component& exitButton() { return *page().getChildComponent(8); }
    juce::Component& launchButton() { return *page().getChildComponent(9); }

    platform::ScopedWin32Override api;
    std::optional<testsupport::RedirectedRegistry> registry;
    InstallerApp controller;
};

TEST_P(EventHandlers, LeaveTheirTextsViewAndCloseButton)
{
    for (const Event& e : GetParam().events)
        handleInstallerEvent(&controller, e.event, e.done, e.total);

    const Outcome& expected = GetParam().outcome;
    EXPECT_EQ(label(1).getText(), text(expected.status));
    EXPECT_EQ(label(4).getText(), text(expected.message));
    EXPECT_EQ(bar().isVisible(), expected.barVisible);
    EXPECT_DOUBLE_EQ(bar().getValue(), expected.bar);
    EXPECT_EQ(exitButton().isVisible(), expected.exitVisible);
    EXPECT_EQ(launchButton().isVisible(), expected.launchVisible);
    EXPECT_EQ(window().getCloseButton()->isEnabled(), expected.closeEnabled);
}

using E = InstallerEvent;
const wchar_t* const damaged = L"安装包损坏，请重新下载！";
const wchar_t* const copyFailed = L"复制文件失败，请重启后尝试。";

INSTANTIATE_TEST_SUITE_P(
    Sequences, EventHandlers,
    testing::Values(
        EventCase {"ExtractionStarted", {{E::ExtractionStarted, 0, 0}},
                   {L"正在解压", L"", true, 0.0, false, false, false}},
        EventCase {"ExtractionFirstOfOne", {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 0, 1}},
                   {L"正在解压", L"", true, 0.0, false, false, false}},
        EventCase {"ExtractionOneOf300", {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 1, 300}},
                   {L"正在解压", L"", true, 0.0, false, false, false}},
        EventCase {"ExtractionLastOf163", {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 162, 163}},
                   {L"正在解压（99%）", L"", true, 0.99, false, false, false}},
        EventCase {"CopyStarted", {{E::ExtractionProgress, 3, 4}, {E::CopyStarted, 0, 0}},
                   {L"正在安装", L"", true, 0.0, false, false, false}},
        EventCase {"CopyAllOf7", {{E::CopyStarted, 0, 0}, {E::CopyProgress, 7, 7}},
                   {L"正在安装（100%）", L"", true, 1.0, false, false, false}},
        EventCase {"CopyFailedKeepsTheBar",
                   {{E::CopyStarted, 0, 0}, {E::CopyProgress, 2, 5}, {E::CopyFailed, 0, 0}},
                   {L"发生错误了！", copyFailed, true, 0.4, true, false, true}},
        EventCase {"PackageDamagedAfterProgress",
                   {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 1, 4}, {E::PackageDamaged, 0, 0}},
                   {L"发生错误了！", damaged, true, 0.25, true, false, true}},
        EventCase {"PackageMissing", {{E::ExtractionStarted, 0, 0}, {E::PackageDamaged, 0, 0}},
                   {L"发生错误了！", damaged, true, 0.0, true, false, true}},
        EventCase {"InstallComplete",
                   {{E::CopyStarted, 0, 0}, {E::CopyProgress, 3, 3}, {E::InstallComplete, 0, 0}},
                   {L"安装成功", L"", false, 1.0, false, true, true}},
        EventCase {"InstallCompleteWithoutFiles", {{E::CopyStarted, 0, 0}, {E::InstallComplete, 0, 0}},
                   {L"安装成功", L"", false, 0.0, false, true, true}}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

} // namespace
