// The controller from construction to clean-up: its shared values, the
// default directory, a worker that cannot start, and the final clean-up.
#include "installer/installer_app_instance.h"
#include "platform/win32_api.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "tests/finishing/controller_support.h"
#include "tests/finishing/finishing_support.h"
#include "tests/package/package_test_support.h"
#include "tests/support/at_scope_end.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/staging_folders.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using installer::InstallerApp;
using installer::installerAppInstance;
using installer::RunMode;
using steps::installerWindowTitle;
using steps::makerName;
using steps::packageVersion;
using steps::productKeyPath;
using steps::productName;
using steps::versionKeyPath;
using tool::programFilesFolder;
using tool::VersionNumber;

namespace
{

using namespace finishing;
using namespace testsupport;

uintptr_t __cdecl failingBeginThread(void*, unsigned, platform::BeginThreadProc, void*, unsigned, unsigned*)
{
    return 0;
}

BOOL WINAPI failingSpecialFolder(HWND, LPWSTR, int, BOOL)
{
    return FALSE;
}

std::wstring programFilesFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES, FALSE);
    return path;
}

bool pageShows(juce::Component& page, const wchar_t* text)
{
    for (juce::Component* child : page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            if (label->isVisible() && label->getText() == juce::String(text))
                return true;
    return false;
}

TEST(Controller, ConstructionPublishesInstanceAndSharedValues)
{
    InstallerApp controller;
    EXPECT_EQ(installerAppInstance, &controller);
    EXPECT_EQ(makerName.get(), L"Tavrenco");
    EXPECT_EQ(productName.get(), L"Plovix");
    const VersionNumber version = packageVersion.get();
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.patch, 6);
    EXPECT_EQ(controller.runMode, RunMode::interactive);
    EXPECT_FALSE(controller.instanceMutex);
    EXPECT_EQ(installerWindowTitle(), L"Plovix0.1.6安装程序");
}

TEST(Controller, InstallDirectoryComesFromRegistryPathOrProgramFiles)
{
    struct Case
    {
        const wchar_t* known;
        bool folderLookupFails;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"", false, programFilesFolder() + L"\\Tavrenco\\Plovix"},
        {L"D:\\Games\\Plovix", false, L"D:\\Games\\Plovix"},
        {L"", true, L"\\Tavrenco\\Plovix"},
        {L"D:\\Games\\Plovix", true, L"D:\\Games\\Plovix"},
    };
    for (const Case& c : cases)
    {
        platform::ScopedWin32Override override;
        if (c.folderLookupFails)
            platform::win32().SHGetSpecialFolderPathW = &failingSpecialFolder;
        InstallerApp controller;
        chooseFromRecord(controller, c.known);
        EXPECT_EQ(controller.getInstallDirectory(), c.expected) << c.known << " " << c.folderLookupFails;
    }
    EXPECT_FALSE(programFilesFolder().empty());
}

// Update mode goes straight to the installation: what refuses it there
// ends in the copy failure's error view with the close button enabled.
TEST(StartInstallation, WhatCannotStartEndsInTheErrorViewWithAWayOut)
{
    struct Case
    {
        const char* what;
        bool workerFails;
        bool openToEveryone;  // the folder the directory is to be made in
    };
    const Case cases[] = {
        {"a worker that cannot start", true, false},
        {"a directory to be made where others may change it", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The real registry: the window's displays come from it too, so the
        // roots cannot be redirected here. The InstallPath keeps the
        // directory that the installation makes out of Program Files.
        ScratchFolder scratch{scratchPrefix};
        const std::wstring directory = scratch.file(L"Plovix");
        const AtScopeEnd forget([] { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco"); });
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", directory));
        const std::wstring parent = scratch.path().substr(0, scratch.path().rfind(L'\\'));
        const std::wstring name = scratch.path().substr(parent.size() + 1);
        std::unique_ptr<OpenToEveryone> opened;
        if (c.openToEveryone)
        {
            opened = std::make_unique<OpenToEveryone>(parent, name);
            ASSERT_TRUE(opened->open());
        }
        InstallerApp controller;
        controller.runMode = RunMode::update;
        {
            platform::ScopedWin32Override override;
            if (c.workerFails)
                platform::win32().beginthreadex = &failingBeginThread;
            controller.run();
        }

        MainWindow* window = controller.getMainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->getCloseButton()->isEnabled());
        EXPECT_TRUE(pageShows(*window->getContent(), L"发生错误了！"));
        EXPECT_TRUE(pageShows(*window->getContent(), L"复制文件失败，请重启后尝试。"));
        EXPECT_EQ(pathExists(directory), c.workerFails) << "made only in a folder others cannot change";
        EXPECT_TRUE(stagingFolders(directory).empty()) << "nothing was unpacked";
        controller.cleanUp();
    }
}

// The staging folder's removal: InstallSequence in installer_tests.
TEST(CleanUp, ReleasesTheMutex)
{
    const std::wstring mutexName = L"PlovixCleanUpTest-" + std::to_wstring(::GetCurrentProcessId());
    InstallerApp controller;
    controller.instanceMutex.reset(::CreateMutexW(nullptr, TRUE, mutexName.c_str()));
    ASSERT_TRUE(controller.instanceMutex);

    controller.cleanUp();

    EXPECT_FALSE(controller.instanceMutex);
    const platform::UniqueHandle reopened(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str()));
    EXPECT_FALSE(reopened);
}

TEST(ReadInstallRecords, UnreadableVersionsDoNotStopTheControllerFromUsingInstallPath)
{
    RedirectedRegistry registry;
    ASSERT_TRUE(registry.isActive());
    ASSERT_TRUE(storeText(HKEY_CURRENT_USER, versionKeyPath, L"last", L"x.y.z"));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, versionKeyPath, L"current", L"0.1.99999999999"));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", L"D:\\Games\\Plovix"));

    InstallerApp controller;
    controller.readInstallRecords();
    controller.chooseInstallDirectory();
    EXPECT_EQ(controller.getInstallDirectory(), L"D:\\Games\\Plovix");
}

}  // namespace
