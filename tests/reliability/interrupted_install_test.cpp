// An installation killed in the middle of its copy, then run again: the
// second run completes the installation, and the staging folder that the
// killed run left behind is never used again, neither written nor removed.
// The first run is a test build of the installer whose copies are slowed
// down; the second is the installer itself. Both carry the sample package.
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace
{

using namespace reliability;
using namespace testsupport;

constexpr DWORD installationWait = 180000;  // unpacking and copying under Wine
constexpr std::size_t filesBeforeKill = 20;

std::set<std::wstring> newFolders(const std::set<std::wstring>& before)
{
    std::set<std::wstring> added;
    for (const std::wstring& name : stagingFolders())
        if (before.count(name) == 0)
            added.insert(name);
    return added;
}

std::size_t fileCount(const std::wstring& root)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root), error))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Names, sizes and write times of everything below a folder.
std::map<std::wstring, std::pair<std::uintmax_t, std::int64_t>> snapshot(const std::wstring& root)
{
    std::map<std::wstring, std::pair<std::uintmax_t, std::int64_t>> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root), error))
    {
        const auto size = entry.is_regular_file() ? entry.file_size() : 0;
        entries[entry.path().wstring()] = {size, entry.last_write_time().time_since_epoch().count()};
    }
    return entries;
}

class InterruptedInstallation : public testing::Test
{
protected:
    void SetUp() override { removeInstallationRecords(); }
    void TearDown() override
    {
        removeInstallationRecords();
        if (!leftover.empty())
            removeTree(leftover);
    }

    std::wstring leftover;
};

TEST_F(InterruptedInstallation, RunningAgainCompletesItAndNeverReusesTheLeftoverStagingFolder)
{
    const FileTree package = readFiles(windowsPathOf(PLOVIX_SAMPLE_EXPECTED));
    ASSERT_FALSE(package.empty());
    ScratchFolder scratch;
    const std::wstring installDirectory = scratch.path() + L"\\Tavrenco\\Plovix";
    recordInstallPath(installDirectory);
    const std::set<std::wstring> before = stagingFolders();

    {
        ChildProcess killed(windowsPathOf(PLOVIX_SLOW_COPY_EXE), L"update");
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(eventually([&] { return fileCount(installDirectory) >= filesBeforeKill || !killed.isRunning(); },
                               installationWait));
        ASSERT_TRUE(killed.isRunning()) << "the first run ended by itself";
        killed.kill();
        ASSERT_TRUE(killed.waitForExit(30000).has_value());
    }
    const std::size_t copiedBeforeKill = fileCount(installDirectory);
    EXPECT_LT(copiedBeforeKill, package.size()) << "the first run was not stopped in the middle of its copy";
    EXPECT_FALSE(pathExists(startMenuLink()));

    const std::set<std::wstring> left = newFolders(before);
    ASSERT_EQ(left.size(), 1u) << "the killed run left no staging folder to be tempted by";
    leftover = stagingParent() + L"\\" + *left.begin();
    const auto leftoverBefore = snapshot(leftover);
    // The files already moved into place are no longer in staging.
    EXPECT_EQ(fileCount(leftover) + copiedBeforeKill, package.size()) << "the killed run had unpacked the whole package";

    std::set<std::wstring> seen;
    {
        const FinishedViewWatch finishedView(PLOVIX_INSTALLER_EXE);
        ChildProcess again(windowsPathOf(PLOVIX_INSTALLER_EXE), L"update");
        ASSERT_TRUE(again.started());
        const bool finished = eventually(
            [&] {
                for (const std::wstring& name : newFolders(before))
                    seen.insert(name);
                return finishedView.shown() || !again.isRunning();
            },
            installationWait);
        ASSERT_TRUE(finished && again.isRunning()) << "the second run did not finish";
        const HWND window = installerWindow(again.id());
        ASSERT_NE(window, nullptr);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(again.waitForExit(30000), std::optional<DWORD>(0));
    }

    EXPECT_EQ(readFiles(installDirectory), package) << "the second run did not complete the installation";
    EXPECT_TRUE(anyInstallationValue());
    EXPECT_TRUE(pathExists(desktopLink()));

    EXPECT_EQ(seen.size(), 2u) << "the second run made a staging folder of its own";
    EXPECT_EQ(snapshot(leftover), leftoverBefore) << "the leftover staging folder was touched";
    EXPECT_EQ(newFolders(before), std::set<std::wstring>{*left.begin()})
        << "the second run's staging folder outlived it";
}

} // namespace
