// Whole update-mode runs of installer.exe in the test prefix, on its real
// registry, disk and shell, ended the two ways a finished installation ends:
// the close request and the launch button.
#include "tests/finishing/finishing_support.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/installer_window.h"
#include "tests/support/markers.h"
#include "tests/support/processes.h"
#include "tests/support/registry.h"
#include "tests/support/shortcut_places.h"
#include "tests/support/staging_folders.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <set>

namespace
{

using namespace finishing;
using namespace testsupport;

constexpr wchar_t mutexName[] = L"Installer-3F7A91C2-58E4-4B0D-A6C3-2D9E81F47B05";
constexpr DWORD installationWait = 180000;  // unpacking and copying under Wine

// The launch button's centre in the window: one pixel of border, the 52 pixel
// title bar, then the page, where the button sits at 322, 248 (76 x 36).
constexpr int launchButtonX = 1 + 322 + 38;
constexpr int launchButtonY = 1 + 52 + 248 + 18;

void clickAt(HWND window, int x, int y)
{
    const LPARAM position = MAKELPARAM(x, y);
    ::PostMessageW(window, WM_MOUSEMOVE, 0, position);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, position);
    ::PostMessageW(window, WM_LBUTTONUP, 0, position);
}

class InstallerRun : public testing::Test
{
protected:
    void SetUp() override { removeInstallation(); }

    void TearDown() override { removeInstallation(); }

    void removeInstallation()
    {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tavrenco");
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, uninstallKey);
        ::DeleteFileW(desktopLink().c_str());
        removeTree(programsFolder() + L"\\Tavrenco");
        removeTree(specialFolder(CSIDL_PROGRAM_FILES) + L"\\Tavrenco");
    }

    // Starts "installer.exe update" and waits for its finished view.
    std::unique_ptr<ChildProcess> runUntilFinished()
    {
        const FinishedViewWatch finishedView(PLOVIX_INSTALLER_EXE);
        auto installer = std::make_unique<ChildProcess>(windowsPathOf(PLOVIX_INSTALLER_EXE), L"update");
        EXPECT_TRUE(installer->started());
        const bool finished
            = eventually([&] { return finishedView.shown() || !installer->isRunning(); }, installationWait);
        EXPECT_TRUE(finished && installer->isRunning()) << "the installation did not finish";
        stagingFolder = finishedView.stagingFolder();
        return installer;
    }

    void expectCompleteInstallation(const std::wstring& directory)
    {
        for (const wchar_t* file : {L"pvlauncher.exe", L"uninstall.exe", L"plovix.exe", L"0.1.6"})
            EXPECT_TRUE(pathExists(directory + L"\\" + file)) << "missing " << file;

        expectInstallationRecords(directory);

        for (const std::wstring& link : {desktopLink(), startMenuLink()})
            EXPECT_EQ(readFile(link).compare(0, 4, std::string("\x4C\0\0\0", 4)), 0) << "no shell link";
    }

    // The staging folder the installer logged lay in the directory, and
    // neither it nor any other is left there.
    void expectNoStagingFolderLeft(const std::wstring& directory)
    {
        EXPECT_EQ(stagingFolder.substr(0, stagingFolder.rfind(L'\\')), directory)
            << "staging folder " << testing::PrintToString(stagingFolder);
        EXPECT_FALSE(pathExists(stagingFolder));
        EXPECT_TRUE(stagingFolders(directory).empty());
    }

    const std::wstring defaultDirectory = specialFolder(CSIDL_PROGRAM_FILES) + L"\\Tavrenco\\Plovix";
    std::wstring stagingFolder;  // as the last run logged it
};

TEST_F(InstallerRun, UpdateOnAFreshMachineLeavesACompleteInstallation)
{
    const auto installer = runUntilFinished();
    const HWND window = installerWindow(installer->id());
    ASSERT_NE(window, nullptr);
    // Removed once everything is in, before the finished view.
    expectNoStagingFolderLeft(defaultDirectory);

    // The close button is enabled again in the finished view.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer->waitForExit(generousWait), std::optional<DWORD>(0));

    expectCompleteInstallation(defaultDirectory);
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        EXPECT_FALSE(storedValue(root, versionKey, L"last").has_value()) << "a fresh machine has no last version";
    expectNoStagingFolderLeft(defaultDirectory);
}

TEST_F(InstallerRun, LaunchButtonStartsTheInstalledLauncherAndEndsTheInstaller)
{
    ScratchFolder scratch{scratchPrefix};
    ScratchFolder markers{scratchPrefix};
    // The launcher starts with the user's environment, not the installer's.
    ScopedUserEnvironmentVariable markerFolder{L"PLOVIX_SAMPLE_MARKER_DIR", markers.path()};
    const std::wstring directory = scratch.file(L"Tavrenco Games\\Plovix");
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", directory));

    const auto installer = runUntilFinished();
    const HWND window = installerWindow(installer->id());
    ASSERT_NE(window, nullptr);
    expectCompleteInstallation(directory);

    clickAt(window, launchButtonX, launchButtonY);

    auto record = writtenMarker(markers.file(L"pvlauncher-ran.txt"));
    ASSERT_FALSE(record.empty()) << "the launcher did not run";
    const platform::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName));
    EXPECT_FALSE(mutex) << "the installer still held its mutex once the launcher ran";
    EXPECT_EQ(installer->waitForExit(generousWait), std::optional<DWORD>(0));

    EXPECT_EQ(record[L"commandLine"], L"\"" + directory + L"\\pvlauncher.exe\" ");
    EXPECT_EQ(record[L"workingDirectory"], directory);
    expectNoStagingFolderLeft(directory);
}

}  // namespace
