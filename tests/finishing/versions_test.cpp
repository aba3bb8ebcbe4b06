// Version bookkeeping across installations: the records read at start, the
// records and version folders left after a finished installation.
#include "platform/win32_api.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "steps/versions.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/host_symlink.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>
#include <vector>

using steps::loadInstallRecords;
using steps::makerName;
using steps::normaliseVersion;
using steps::packageVersion;
using steps::productKeyPath;
using steps::productName;
using steps::recordCurrentVersion;
using steps::updateVersionRecords;
using steps::versionKeyPath;
using steps::writeRegistryRecords;
using tool::VersionNumber;

namespace
{

using namespace finishing;
using namespace testsupport;

struct VersionCase
{
    const char* what;
    const wchar_t* current;  // stored under both roots; nullptr: absent
    const wchar_t* last;
    bool recorded;                      // InstallPath names the old directory
    bool intoNewDirectory;              // else the installation goes into the old one
    std::vector<std::wstring> folders;  // version folders in both directories
    std::vector<std::wstring> removed;  // of those, gone from the old one
    const wchar_t* lastAfter;           // under both roots; nullptr: absent
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.what;
}

// A scratch registry and folder; the package is 0.1.6.
template <typename Case>
class RecordsTest : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        platform::win32().RegOpenCurrentUser = &openRedirectedCurrentUser;
        ASSERT_TRUE(registry.isActive());
        makerName.set(L"Tavrenco");
        productName.set(L"Plovix");
        packageVersion.set(VersionNumber{0, 1, 6});
    }

    RedirectedRegistry registry;
    ScratchFolder scratch{scratchPrefix};
    const OwnTokenAsDesktopUser desktopUser;
    platform::ScopedWin32Override override;
};

class VersionRecords : public RecordsTest<VersionCase>
{
};

TEST_P(VersionRecords, FinishedInstallationShiftsRecordsAndRemovesOldestFolder)
{
    const VersionCase& c = GetParam();
    const std::wstring oldDirectory = scratch.file(L"P");
    const std::wstring newDirectory = scratch.file(L"Q");
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        if (c.current != nullptr)
            ASSERT_TRUE(storeText(root, versionKeyPath, L"current", c.current));
        if (c.last != nullptr)
            ASSERT_TRUE(storeText(root, versionKeyPath, L"last", c.last));
    }
    if (c.recorded)
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", oldDirectory));
    for (const std::wstring& directory : {oldDirectory, newDirectory})
        for (const std::wstring& folder : c.folders)
        {
            makeTree(directory + L"\\" + folder + L"\\data");
            writeFile(directory + L"\\" + folder + L"\\data\\file.bin", "content");
        }

    const std::wstring installDirectory = c.intoNewDirectory ? newDirectory : oldDirectory;
    updateVersionRecords(loadInstallRecords());
    writeRegistryRecords(installDirectory);
    recordCurrentVersion();

    for (const std::wstring& folder : c.folders)
    {
        const bool gone = std::find(c.removed.begin(), c.removed.end(), folder) != c.removed.end();
        EXPECT_EQ(pathExists(oldDirectory + L"\\" + folder), !gone) << "old directory, folder " << folder;
        EXPECT_TRUE(pathExists(newDirectory + L"\\" + folder)) << "new directory, folder " << folder;
    }
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        SCOPED_TRACE(root == HKEY_CURRENT_USER ? "current user" : "local machine");
        const auto current = storedValue(root, versionKeyPath, L"current");
        ASSERT_TRUE(current.has_value());
        EXPECT_EQ(current->text, L"0.1.6");
        const auto last = storedValue(root, versionKeyPath, L"last");
        ASSERT_EQ(last.has_value(), c.lastAfter != nullptr);
        if (last)
            EXPECT_EQ(last->text, c.lastAfter);
    }
    EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath")->text, installDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, VersionRecords,
    testing::Values(
        VersionCase{
            "current 0.1.5 without last", L"0.1.5", nullptr, true, false, {L"0.0.0", L"0.1.5"}, {L"0.0.0"}, L"0.1.5"},
        VersionCase{"current 0.1.5 with last 0.1.4",
                    L"0.1.5",
                    L"0.1.4",
                    true,
                    false,
                    {L"0.1.4", L"0.1.5"},
                    {L"0.1.4"},
                    L"0.1.5"},
        VersionCase{"the same version again keeps the one to go back to",
                    L"0.1.6",
                    L"0.1.5",
                    true,
                    false,
                    {L"0.1.5", L"0.1.6"},
                    {},
                    L"0.1.5"},
        VersionCase{
            "the same version again without last", L"0.1.6", nullptr, true, false, {L"0.0.0", L"0.1.6"}, {}, nullptr},
        VersionCase{"last equal to current keeps the current version",
                    L"0.1.5",
                    L"0.1.5",
                    true,
                    false,
                    {L"0.1.5"},
                    {},
                    L"0.1.5"},
        VersionCase{"last equal to current and to the package version",
                    L"0.1.6",
                    L"0.1.6",
                    true,
                    false,
                    {L"0.1.6"},
                    {},
                    nullptr},
        VersionCase{"back to the last version", L"0.1.7", L"0.1.6", true, false, {L"0.1.6", L"0.1.7"}, {}, nullptr},
        VersionCase{"fresh machine", nullptr, nullptr, false, false, {L"0.0.0"}, {}, nullptr},
        VersionCase{"new directory while InstallPath names the old one",
                    L"0.1.5",
                    L"0.1.4",
                    true,
                    true,
                    {L"0.1.4", L"0.1.5"},
                    {L"0.1.4"},
                    L"0.1.5"},
        VersionCase{
            "last stored as 0.01.4", L"0.1.5", L"0.01.4", true, false, {L"0.1.4", L"0.01.4"}, {L"0.1.4"}, L"0.1.5"},
        VersionCase{
            "last stored as 0.01.5, the current version", L"0.1.5", L"0.01.5", true, false, {L"0.1.5"}, {}, L"0.1.5"},
        VersionCase{
            "last stored as 0.01.6, the package version", L"0.1.7", L"0.01.6", true, false, {L"0.1.6"}, {}, nullptr},
        VersionCase{"unreadable last counts as 0.0.0",
                    L"0.1.5",
                    L"0.x.5",
                    true,
                    false,
                    {L"0.0.0", L"0.1.5"},
                    {L"0.0.0"},
                    L"0.1.5"},
        VersionCase{
            "unreadable current counts as 0.0.0", L"a.b.c", L"0.1.4", true, false, {L"0.1.4"}, {L"0.1.4"}, L"0.0.0"}),
    [](const testing::TestParamInfo<VersionCase>& info) { return "case" + std::to_string(info.index); });

// Any process of the user may write HKEY_CURRENT_USER: which version folder
// of the machine's installation goes and what HKEY_LOCAL_MACHINE's "last"
// becomes follow the local machine's records alone, whatever the user's say.
struct DifferingRootsCase
{
    const char* what;
    const wchar_t* userCurrent;  // nullptr: absent
    const wchar_t* userLast;
    const wchar_t* machineCurrent;
    const wchar_t* machineLast;
    std::vector<std::wstring> removed;  // of 0.1.4 and 0.1.5
    const wchar_t* lastAfter;           // under both roots
};

void PrintTo(const DifferingRootsCase& c, std::ostream* out)
{
    *out << c.what;
}

class DifferingRoots : public RecordsTest<DifferingRootsCase>
{
};

TEST_P(DifferingRoots, OnlyTheLocalMachineDecides)
{
    const DifferingRootsCase& c = GetParam();
    const std::wstring directory = scratch.file(L"P");
    const std::tuple<HKEY, const wchar_t*, const wchar_t*> stored[]
        = {{HKEY_CURRENT_USER, c.userCurrent, c.userLast}, {HKEY_LOCAL_MACHINE, c.machineCurrent, c.machineLast}};
    for (const auto& [root, current, last] : stored)
    {
        if (current != nullptr)
            ASSERT_TRUE(storeText(root, versionKeyPath, L"current", current));
        if (last != nullptr)
            ASSERT_TRUE(storeText(root, versionKeyPath, L"last", last));
    }
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", directory));
    const std::wstring folders[] = {L"0.1.4", L"0.1.5"};
    for (const std::wstring& folder : folders)
        makeTree(directory + L"\\" + folder);

    updateVersionRecords(loadInstallRecords());

    for (const std::wstring& folder : folders)
    {
        const bool gone = std::find(c.removed.begin(), c.removed.end(), folder) != c.removed.end();
        EXPECT_EQ(pathExists(directory + L"\\" + folder), !gone) << "folder " << folder;
    }
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        SCOPED_TRACE(root == HKEY_CURRENT_USER ? "current user" : "local machine");
        const auto last = storedValue(root, versionKeyPath, L"last");
        ASSERT_EQ(last.has_value(), c.lastAfter != nullptr);
        if (last)
            EXPECT_EQ(last->text, c.lastAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, DifferingRoots,
    testing::Values(
        DifferingRootsCase{"the user names the machine's current version as last",
                           L"0.1.9",
                           L"0.1.5",
                           L"0.1.5",
                           L"0.1.4",
                           {L"0.1.4"},
                           L"0.1.5"},
        DifferingRootsCase{"records under the user only", L"0.1.5", L"0.1.4", nullptr, nullptr, {}, L"0.0.0"},
        DifferingRootsCase{
            "the user's last is the package version", L"0.1.5", L"0.1.6", L"0.1.5", L"0.1.4", {L"0.1.4"}, L"0.1.5"},
        DifferingRootsCase{
            "the machine's last is the package version", L"0.1.5", L"0.1.4", L"0.1.7", L"0.1.6", {}, nullptr}),
    [](const testing::TestParamInfo<DifferingRootsCase>& info) { return "case" + std::to_string(info.index); });

// A link an ordinary user planted in an old version folder of a directory
// they may write to (a host link: Wine makes no junctions) is never entered.
TEST(OldVersionFolder, IsRemovedWithoutFollowingALinkInside)
{
    RedirectedRegistry registry;
    ASSERT_TRUE(registry.isActive());
    packageVersion.set(VersionNumber{0, 1, 6});
    ScratchFolder scratch{scratchPrefix};
    const std::wstring directory = scratch.file(L"P");
    makeTree(directory + L"\\0.1.4\\data");
    writeFile(directory + L"\\0.1.4\\data\\file.bin", "old version");
    makeTree(scratch.file(L"canary"));
    writeFile(scratch.file(L"canary\\precious.txt"), "what the link points at");
    const HostSymlink link(directory + L"\\0.1.4\\data", L"link", L"../../../canary");
    ASSERT_TRUE(link.made());
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", directory));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, versionKeyPath, L"current", L"0.1.5"));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, versionKeyPath, L"last", L"0.1.4"));

    updateVersionRecords(loadInstallRecords());

    EXPECT_EQ(readFile(scratch.file(L"canary\\precious.txt")), "what the link points at");
    EXPECT_FALSE(pathExists(directory + L"\\0.1.4\\data\\file.bin")) << "the folder's own files go";
}

// The earlier installation's directory, or a folder on the way to it, that
// others may change could be swapped while its old folder is removed: it is
// then left alone; "last" still moves on.
TEST(OldVersionFolder, IsKeptWhenOthersMayChangeTheWayToIt)
{
    RedirectedRegistry registry;
    ASSERT_TRUE(registry.isActive());
    packageVersion.set(VersionNumber{0, 1, 6});
    ScratchFolder scratch{scratchPrefix};
    const std::wstring directory = scratch.file(L"Tavrenco\\P");
    for (const wchar_t* open : {L"P", L"Tavrenco"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(open)));
        makeTree(directory + L"\\0.1.4");
        writeFile(directory + L"\\0.1.4\\file.bin", "old version");
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", directory));
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, versionKeyPath, L"current", L"0.1.5"));
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, versionKeyPath, L"last", L"0.1.4"));
        {
            const OpenToEveryone opened(std::wstring(open) == L"P" ? scratch.file(L"Tavrenco") : scratch.path(), open);
            ASSERT_TRUE(opened.open());
            updateVersionRecords(loadInstallRecords());
        }
        EXPECT_EQ(readFile(directory + L"\\0.1.4\\file.bin"), "old version");
        EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, versionKeyPath, L"last")->text, L"0.1.5");
    }
}

TEST(NormaliseVersion, UnreadableTextsCountAsNeverRecorded)
{
    struct Case
    {
        const wchar_t* stored;
        const wchar_t* normalised;
    };
    const Case cases[] = {
        {L"0.01.5", L"0.1.5"},          {L"", L"0.0.0"}, {L"0.1", L"0.0.0"}, {L"0.x.5", L"0.0.0"},
        {L"0.1.99999999999", L"0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normaliseVersion(c.stored), c.normalised) << c.stored;
}

}  // namespace
