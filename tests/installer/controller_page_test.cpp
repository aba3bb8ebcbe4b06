// The page in the controller's own window after an interactive start: what
// the controller answers to the page's buttons, with real clicks.
#include "installer/installer_app.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tests/support/delivered_events.h"
#include "tests/support/files.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <vector>

using installer::InstallerApp;
using package::InstallerEvent;

namespace
{

using namespace uitest;

BOOL WINAPI littleFreeSpace(LPCWSTR, PULARGE_INTEGER toCaller, PULARGE_INTEGER total, PULARGE_INTEGER free)
{
    toCaller->QuadPart = 100ull << 20;
    total->QuadPart = 1ull << 40;
    free->QuadPart = 100ull << 20;
    return TRUE;
}

// The page in the controller's own window, after an interactive start.
class RunningPage : public testing::Test
{
protected:
    void SetUp() override
    {
        controller.run();
        controller.getMainWindow()->toFront(true);
        page = controller.getMainWindow()->getContent();
    }

    void TearDown() override
    {
        // Whatever the worker still reports must arrive before the
        // controller goes.
        controller.quitInstaller();
        testsupport::deliverPosted();
        controller.cleanUp();
    }

    // With the real mouse: the button must be where it is drawn, on top.
    void click(Child which) { ASSERT_TRUE(clickAndWait(*child(*page, which))) << "the click never reached the window"; }

    bool closeEnabled() { return controller.getMainWindow()->getCloseButton()->isEnabled(); }

    // A folder that cannot be made: its parent is a file.
    std::wstring underAFile()
    {
        const std::wstring file = scratch.file(L"file");
        const platform::UniqueFile created(
            ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        return file + L"\\Games";
    }

    // Declared first, so that it goes last, after the installer has ended.
    testsupport::ScratchFolder scratch{L"plovix ui"};
    InstallerApp controller;
    // After the controller: in place of the handler it installs.
    testsupport::DeliveredEvents delivered;
    MainContentComponent* page = nullptr;
};

TEST_F(RunningPage, RefusedDirectoriesKeepTheDirectoryViewWithTheirMessage)
{
    struct Case
    {
        std::wstring path;
        bool lowSpace;
        const wchar_t* message;
    };
    const Case cases[] = {
        {underAFile(), false, L"安装目录非法，请重新选择！"},
        {scratch.file(L"low"), true, L"安装磁盘空间不足，请重新选择！"},
    };
    for (const Case& c : cases)
    {
        platform::ScopedWin32Override override;
        if (c.lowSpace)
            platform::win32().GetDiskFreeSpaceExW = &littleFreeSpace;
        typePath(*page, c.path);
        click(installButton);
        EXPECT_EQ(labelText(*page, messageLabel), text(c.message));
        EXPECT_EQ(labelText(*page, statusLabel), text(L"安装目录"));
        EXPECT_TRUE(child(*page, installButton)->isVisible());
        EXPECT_TRUE(child(*page, directoryChooser)->isVisible());
        EXPECT_TRUE(closeEnabled());
    }
    EXPECT_TRUE(delivered.settle().empty());
}

TEST_F(RunningPage, AcceptedDirectoryStartsTheInstallationWithTheLastMessageStillShown)
{
    const std::wstring folder = scratch.file(L"install");
    typePath(*page, underAFile());
    click(installButton);
    typePath(*page, folder);
    click(installButton);

    EXPECT_EQ(controller.getInstallDirectory(), folder + L"\\Tavrenco\\Plovix");
    EXPECT_FALSE(closeEnabled());
    EXPECT_EQ(labelText(*page, statusLabel), text(L"正在安装"));
    EXPECT_TRUE(child(*page, progressBar)->isVisible());
    EXPECT_FALSE(child(*page, installButton)->isVisible());
    EXPECT_FALSE(child(*page, exitButton)->isVisible());
    EXPECT_TRUE(child(*page, messageLabel)->isVisible());
    EXPECT_EQ(labelText(*page, messageLabel), text(L"安装目录非法，请重新选择！"));

    // The installation runs on the worker and reports back.
    const std::vector<testsupport::RecordedEvent> events = delivered.untilFinal();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, InstallerEvent::ExtractionStarted);
    EXPECT_EQ(events.back().event, InstallerEvent::InstallComplete);
}

TEST_F(RunningPage, ExitEndsTheInstallerAndTheAgreementLinkLeavesThePageAlone)
{
    page->buttonClicked(child<juce::Button>(*page, agreementLink));
    EXPECT_EQ(labelText(*page, statusLabel), text(L"安装目录"));
    EXPECT_NE(controller.getMainWindow(), nullptr);

    click(exitButton);
    EXPECT_EQ(controller.getMainWindow(), nullptr);
}

TEST_F(RunningPage, LaunchEndsTheInstallerShortlyAfterReleasingTheMutex)
{
    // An empty install directory: no launcher actually starts.
    ASSERT_EQ(controller.validateInstallDirectory(scratch.file(L"launch")), 0);
    controller.instanceMutex.reset(::CreateMutexW(nullptr, TRUE, nullptr));
    page->showInstallingView();
    page->showFinishedView();
    click(launchButton);
    EXPECT_FALSE(controller.instanceMutex);
    EXPECT_TRUE(dispatchUntil([this] { return controller.getMainWindow() == nullptr; }, 5000));
}

}  // namespace
