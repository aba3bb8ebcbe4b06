// The controller's launch: the single-instance mutex goes before the
// installed launcher starts. The quit 100 ms later needs the whole
// application and is checked on installer.exe (installer_run_test.cpp).
#include "installer/installer_app.h"
#include "installer/shared_state.h"
#include "tests/finishing/finishing_support.h"

#include <gtest/gtest.h>

namespace
{

using namespace finishing;
using namespace testsupport;

TEST(LaunchProduct, ReleasesTheMutexAndStartsTheInstalledLauncher)
{
    ScratchFolder scratch {scratchPrefix};
    ScratchFolder markers {scratchPrefix};
    ScopedEnvironmentVariable markerFolder {L"PLOVIX_SAMPLE_MARKER_DIR", markers.path().c_str()};
    const std::wstring directory = scratch.file(L"Tavrenco\\Plovix");
    makeTree(directory);
    ASSERT_TRUE(::CopyFileW(besideTest(L"pvlauncher.exe").c_str(), (directory + L"\\pvlauncher.exe").c_str(), FALSE));

    const std::wstring mutexName = L"PlovixLaunchTest-" + std::to_wstring(::GetCurrentProcessId());
    InstallerApp controller;
    controller.instanceMutex.reset(::CreateMutexW(nullptr, TRUE, mutexName.c_str()));
    ASSERT_TRUE(controller.instanceMutex);
    knownInstallPath.set(directory);
    controller.chooseInstallDirectory();
    knownInstallPath.set(L"");

    controller.launchProduct();

    EXPECT_FALSE(controller.instanceMutex);
    const platform::UniqueHandle reopened(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str()));
    EXPECT_FALSE(reopened) << "the mutex still exists after the launch";

    const std::wstring marker = markers.file(L"pvlauncher-ran.txt");
    ASSERT_TRUE(eventually([&] { return pathExists(marker); })) << "the launcher did not run";
    auto record = readMarker(marker);
    EXPECT_EQ(record[L"commandLine"], L"\"" + directory + L"\\pvlauncher.exe\" ");
    EXPECT_EQ(record[L"workingDirectory"], directory);
}

} // namespace
