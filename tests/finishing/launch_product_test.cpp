// The controller's launch: the single-instance mutex goes before the
// installed launcher starts, with the desktop user's token held since the
// start and never with a token of the installer's own. The quit 100 ms later
// needs the whole application and is checked on installer.exe
// (installer_run_test.cpp).
#include "platform/win32_api.h"
#include "tests/finishing/controller_support.h"
#include "tests/finishing/finishing_support.h"
#include "tests/finishing/token_support.h"
#include "tests/support/asked_starts.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/markers.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/launch.h"

#include <gtest/gtest.h>

using installer::InstallerApp;
using tool::desktopUserToken;
using tool::duplicateShellToken;
using tool::holdDesktopUserToken;

namespace
{

using namespace finishing;
using namespace testsupport;

class LaunchProduct : public testing::Test
{
protected:
    void SetUp() override
    {
        makeTree(directory);
        ASSERT_TRUE(
            ::CopyFileW(besideTest(L"pvlauncher.exe").c_str(), (directory + L"\\pvlauncher.exe").c_str(), FALSE));
        controller.instanceMutex.reset(::CreateMutexW(nullptr, TRUE, mutexName.c_str()));
        ASSERT_TRUE(controller.instanceMutex);
        chooseFromRecord(controller, directory);
    }

    void TearDown() override { holdDesktopUserToken({}); }

    // The launcher's record once it has run; empty when it never did.
    tokens::Record launcherRecord() const { return writtenMarker(markers.file(L"pvlauncher-ran.txt")); }

    ScratchFolder scratch{scratchPrefix};
    ScratchFolder markers{scratchPrefix};
    // The launcher starts with the user's environment, not ours.
    ScopedUserEnvironmentVariable markerFolder{L"PLOVIX_SAMPLE_MARKER_DIR", markers.path()};
    const std::wstring directory = scratch.file(L"Tavrenco\\Plovix");
    const std::wstring mutexName = L"PlovixLaunchTest-" + std::to_wstring(::GetCurrentProcessId());
    InstallerApp controller;
};

TEST_F(LaunchProduct, ReleasesTheMutexAndStartsTheInstalledLauncher)
{
    ASSERT_TRUE(ensureShellRuns());
    holdDesktopUserToken(duplicateShellToken());

    controller.launchProduct();

    EXPECT_FALSE(controller.instanceMutex);
    const platform::UniqueHandle reopened(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str()));
    EXPECT_FALSE(reopened) << "the mutex still exists after the launch";

    auto record = launcherRecord();
    ASSERT_FALSE(record.empty()) << "the launcher did not run";
    EXPECT_EQ(record[L"commandLine"], L"\"" + directory + L"\\pvlauncher.exe\" ");
    EXPECT_EQ(record[L"workingDirectory"], directory);
}

// ---- no desktop user's token that can start it: nothing is started ----

TEST_F(LaunchProduct, WithoutAUsableDesktopUserTokenNothingIsStarted)
{
    ASSERT_TRUE(ensureShellRuns());
    struct Case
    {
        const char* what;
        bool held;
    };
    const Case cases[] = {{"no desktop user", false}, {"the desktop user's token refused", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        holdDesktopUserToken(c.held ? duplicateShellToken() : platform::UniqueHandle{});
        ASSERT_EQ(desktopUserToken() != nullptr, c.held);
        const HANDLE held = c.held ? desktopUserToken()->get() : nullptr;
        controller.instanceMutex.reset(::CreateMutexW(nullptr, TRUE, mutexName.c_str()));
        const AskedStarts asked;
        controller.launchProduct();
        for (const AskedStart& start : asked.list())
            EXPECT_EQ(start.token, held) << "a start asked with another token than the desktop user's";
        EXPECT_EQ(asked.list().empty(), !c.held);
    }
}

}  // namespace
