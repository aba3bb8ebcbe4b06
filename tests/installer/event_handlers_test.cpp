// The handlers of the seven installer events against the controller's real
// window and page after an interactive start: what each event leaves on the
// page, in the sequences an installation produces.
#include "installer/installer_app.h"
#include "installer/installer_events.h"
#include "platform/win32_api.h"
#include "tests/support/registry.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"
#include "ui/xslider.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using installer::handleInstallerEvent;
using installer::InstallerApp;
using package::InstallerEvent;

namespace
{

using namespace uitest;

struct Event
{
    InstallerEvent event;
    std::uint32_t done;
    std::uint32_t total;
};

// What the user sees after a sequence of events: one of three views, each
// with its own controls, and the texts and the bar's position.
enum class Shown
{
    installing,  // the bar moves; no way out until an outcome
    error,       // the bar stays where it was; exit, and the close button
    finished     // no bar; launch, and the close button
};

struct Outcome
{
    Shown view;
    const wchar_t* status;
    const wchar_t* message;
    double bar;
};

Outcome installing(const wchar_t* status, double bar)
{
    return {Shown::installing, status, L"", bar};
}

Outcome failed(const wchar_t* message, double bar)
{
    return {Shown::error, L"发生错误了！", message, bar};
}

Outcome finished(double bar)
{
    return {Shown::finished, L"安装成功", L"", bar};
}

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

    platform::ScopedWin32Override api;
    std::optional<testsupport::RedirectedRegistry> registry;
    InstallerApp controller;
};

TEST_P(EventHandlers, LeaveTheirTextsViewAndCloseButton)
{
    for (const Event& e : GetParam().events)
        handleInstallerEvent(&controller, e.event, e.done, e.total);

    const Outcome& expected = GetParam().outcome;
    EXPECT_EQ(labelText(page(), statusLabel), text(expected.status));
    EXPECT_EQ(labelText(page(), messageLabel), text(expected.message));
    auto* bar = child<XSlider>(page(), progressBar);
    EXPECT_EQ(bar->isVisible(), expected.view != Shown::finished);
    EXPECT_DOUBLE_EQ(bar->getValue(), expected.bar);
    EXPECT_EQ(child(page(), exitButton)->isVisible(), expected.view == Shown::error);
    EXPECT_EQ(child(page(), launchButton)->isVisible(), expected.view == Shown::finished);
    EXPECT_EQ(window().getCloseButton()->isEnabled(), expected.view != Shown::installing);
}

using E = InstallerEvent;
const wchar_t* const damaged = L"安装包损坏，请重新下载！";
const wchar_t* const copyFailed = L"复制文件失败，请重启后尝试。";

INSTANTIATE_TEST_SUITE_P(
    Sequences, EventHandlers,
    testing::Values(
        EventCase{"ExtractionStarted", {{E::ExtractionStarted, 0, 0}}, installing(L"正在解压", 0.0)},
        EventCase{"ExtractionFirstOfOne",
                  {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 0, 1}},
                  installing(L"正在解压", 0.0)},
        EventCase{"ExtractionOneOf300",
                  {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 1, 300}},
                  installing(L"正在解压", 0.0)},
        EventCase{"ExtractionLastOf163",
                  {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 162, 163}},
                  installing(L"正在解压（99%）", 0.99)},
        EventCase{"CopyStarted", {{E::ExtractionProgress, 3, 4}, {E::CopyStarted, 0, 0}}, installing(L"正在安装", 0.0)},
        EventCase{
            "CopyAllOf7", {{E::CopyStarted, 0, 0}, {E::CopyProgress, 7, 7}}, installing(L"正在安装（100%）", 1.0)},
        EventCase{"CopyFailedKeepsTheBar",
                  {{E::CopyStarted, 0, 0}, {E::CopyProgress, 2, 5}, {E::CopyFailed, 0, 0}},
                  failed(copyFailed, 0.4)},
        EventCase{"PackageDamagedAfterProgress",
                  {{E::ExtractionStarted, 0, 0}, {E::ExtractionProgress, 1, 4}, {E::PackageDamaged, 0, 0}},
                  failed(damaged, 0.25)},
        EventCase{"PackageMissing", {{E::ExtractionStarted, 0, 0}, {E::PackageDamaged, 0, 0}}, failed(damaged, 0.0)},
        EventCase{"InstallComplete",
                  {{E::CopyStarted, 0, 0}, {E::CopyProgress, 3, 3}, {E::InstallComplete, 0, 0}},
                  finished(1.0)},
        EventCase{"InstallCompleteWithoutFiles", {{E::CopyStarted, 0, 0}, {E::InstallComplete, 0, 0}}, finished(0.0)}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

}  // namespace
