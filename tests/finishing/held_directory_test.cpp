// Which installation directories are trusted and held. Wine keeps no
// descriptor of a folder: it derives the owner and DACL from the Unix owner
// and mode bits, whatever was set. Every folder is owned by the prefix's one
// user (our own), SYSTEM and that user have full control, and Everyone gets
// read and execute, or, for a folder every Unix user may write (mode 777),
// also write and delete. That last one, links and the hold itself are shown
// for real, and so is what Wine reports of a folder of the user's own read
// as Windows would read it; the descriptors Windows would report (other
// owners, other grants) are handed out through the seam.
#include "platform/win32_api.h"
#include "steps/install_directory.h"
#include "steps/shared_state.h"
#include "steps/versions.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/handed_out_security.h"
#include "tests/support/host_symlink.h"
#include "tool/held_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using tool::directoryLevels;
using tool::HeldDirectory;

namespace
{

using namespace finishing;
using namespace testsupport;

TEST(DirectoryLevels, FromTheVolumesRootDown)
{
    using Levels = std::vector<std::wstring>;
    struct Case
    {
        const wchar_t* folder;
        Levels levels;
    };
    const Case cases[] = {
        {L"C:\\A\\B", {L"C:\\", L"C:\\A", L"C:\\A\\B"}},
        {L"C:\\", {L"C:\\"}},
        {L"C:\\A\\", {L"C:\\", L"C:\\A"}},
        {L"\\\\server\\share\\A", {L"\\\\server\\share\\", L"\\\\server\\share\\A"}},
        {L"\\\\server\\share", {L"\\\\server\\share\\"}},
        {L"\\\\?\\D:\\A", {L"\\\\?\\D:\\", L"\\\\?\\D:\\A"}},
        {L"\\\\?\\UNC\\server\\share\\A", {L"\\\\?\\UNC\\server\\share\\", L"\\\\?\\UNC\\server\\share\\A"}},
        // Not full, or not one path.
        {L"", {}},
        {L"A\\B", {}},
        {L"\\A", {}},
        {L"C:A", {}},
        {L"C:\\A\\\\B", {}},
        {L"\\\\server", {}},
        {L"\\\\\\share\\A", {}},
        {L"\\\\server\\\\A", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directoryLevels(c.folder), c.levels) << testing::PrintToString(std::wstring(c.folder));
}

// ---- descriptors Windows would report, handed out at one level ----

class HeldDirectoryTest : public testing::Test
{
protected:
    void SetUp() override { makeTree(directory); }

    // As GetSecurityInfo would read it on Windows at one level, every other
    // level reading as a folder the installer made.
    bool holdsWith(const std::wstring& level, const wchar_t* descriptor, HeldDirectory::Kind kind)
    {
        HandedOutSecurity security;
        security.handOut(level, descriptor);
        security.handOutElsewhere(protectedFolder);
        HeldDirectory held;
        const bool trusted = held.hold(directory, kind);
        EXPECT_EQ(held.isHeld(), trusted);
        return trusted;
    }

    ScratchFolder scratch{scratchPrefix};
    const std::wstring maker = scratch.file(L"Tavrenco");
    const std::wstring directory = maker + L"\\Plovix";
};

TEST_F(HeldDirectoryTest, OnlyLevelsThatNoOrdinaryUserCanChangeAreTrusted)
{
    using Kind = HeldDirectory::Kind;
    struct Case
    {
        const char* what;
        const wchar_t* descriptor;
        bool trustedAsDirectory;
        bool trustedAsWay;
    };
    const std::wstring own = ownUserSid();
    ASSERT_FALSE(own.empty());
    // A folder the user made in their own profile, and one where an
    // administrator let the user in.
    const std::wstring ownedByUs = L"O:" + own + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + own + L")";
    const std::wstring grantingUs = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1301bf;;;" + own + L")";
    const Case cases[] = {
        {"owned by the installing user", ownedByUs.c_str(), false, false},
        {"the installing user may modify it", grantingUs.c_str(), false, false},
        {"Program Files", windowsProgramFiles, true, true},
        {"a folder the installer made", protectedFolder, true, true},
        {"a drive's root: anyone may add a folder", windowsDriveRoot, false, true},
        {"owned by a user", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, false},
        {"owned by Users", L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, false},
        {"Users may delete it", L"O:BAD:P(A;OICI;FA;;;SY)(A;;SD;;;BU)", false, false},
        {"Users may change its permissions", L"O:BAD:P(A;OICI;FA;;;SY)(A;;WD;;;BU)", false, false},
        {"Users may take it over", L"O:BAD:P(A;OICI;FA;;;SY)(A;;WO;;;BU)", false, false},
        {"Users may delete what it holds", L"O:BAD:P(A;OICI;FA;;;SY)(A;;0x40;;;BU)", false, false},
        {"Users may write its attributes", L"O:BAD:P(A;OICI;FA;;;SY)(A;;0x100;;;BU)", false, false},
        {"Users may add files to it", L"O:BAD:P(A;OICI;FA;;;SY)(A;;0x2;;;BU)", false, true},
        {"Authenticated users may modify it", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)", false, false},
        {"Everyone: all, in generic rights", L"O:BAD:P(A;OICI;FA;;;SY)(A;;GA;;;WD)", false, false},
        {"Users: write, in generic rights", L"O:BAD:P(A;OICI;FA;;;SY)(A;;GW;;;BU)", false, false},
        {"Users: modify, only for what it will hold", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICIIO;SDGWGR;;;BU)", true, true},
        {"a denial does not count as a grant", L"O:BAD:P(D;;FA;;;BU)(A;OICI;FA;;;SY)", true, true},
        {"no DACL: everyone may do anything", L"O:BA", false, false},
        {"the descriptor cannot be read", nullptr, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const std::wstring& level : {directory, maker, scratch.path()})
        {
            SCOPED_TRACE(testing::PrintToString(level));
            const bool isDirectory = level == directory;
            EXPECT_EQ(holdsWith(level, c.descriptor, Kind::installationDirectory),
                      isDirectory ? c.trustedAsDirectory : c.trustedAsWay);
            if (!isDirectory)
                EXPECT_EQ(holdsWith(level, c.descriptor, Kind::wayToIt), c.trustedAsWay);
        }
    }
}

// ---- for real ----

// Wine reports every folder as its one user's, granting that user full
// control; it counts as an administrator there, or no directory would pass.
TEST_F(HeldDirectoryTest, WhatWineReportsOfTheTestsOwnFoldersIsTrusted)
{
    HeldDirectory held;
    EXPECT_TRUE(held.hold(directory, HeldDirectory::Kind::installationDirectory));
}

// The same folders read as Windows reads them: below the user's own
// temporary folder, owned by the user, who may change them.
TEST_F(HeldDirectoryTest, WhereOwnersAreKeptAFolderOfTheUsersOwnIsRefused)
{
    const HandedOutSecurity asOnWindows;
    for (const HeldDirectory::Kind kind : {HeldDirectory::Kind::installationDirectory, HeldDirectory::Kind::wayToIt})
    {
        HeldDirectory held;
        EXPECT_FALSE(held.hold(directory, kind));
        EXPECT_FALSE(held.isHeld());
    }
}

TEST_F(HeldDirectoryTest, AFolderEveryoneMayChangeIsRefusedAtAnyLevel)
{
    struct Case
    {
        std::wstring parent;
        const wchar_t* name;
    };
    const Case cases[] = {{maker, L"Plovix"}, {scratch.path(), L"Tavrenco"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const OpenToEveryone open(c.parent, c.name);
        ASSERT_TRUE(open.open());
        HeldDirectory held;
        EXPECT_FALSE(held.hold(directory, HeldDirectory::Kind::installationDirectory));
        EXPECT_FALSE(held.isHeld());
    }
    HeldDirectory held;
    EXPECT_TRUE(held.hold(directory, HeldDirectory::Kind::installationDirectory)) << "once closed again";
}

TEST_F(HeldDirectoryTest, ALinkOnTheWayIsRefused)
{
    const HostSymlink link(scratch.path(), L"linked", L"Tavrenco");
    ASSERT_TRUE(link.made());
    HeldDirectory held;
    EXPECT_FALSE(held.hold(link.path() + L"\\Plovix", HeldDirectory::Kind::installationDirectory));
    EXPECT_TRUE(held.hold(directory, HeldDirectory::Kind::installationDirectory)) << "the real way";
}

TEST_F(HeldDirectoryTest, NoLevelCanBeRenamedOrRemovedWhileHeld)
{
    HeldDirectory held;
    ASSERT_TRUE(held.hold(directory, HeldDirectory::Kind::installationDirectory));
    const std::wstring elsewhere = scratch.file(L"Elsewhere");
    for (const std::wstring& level : {directory, maker})
    {
        SCOPED_TRACE(testing::PrintToString(level));
        EXPECT_FALSE(::MoveFileW(level.c_str(), elsewhere.c_str()));
        EXPECT_TRUE(pathExists(level));
    }
    // What it holds stays writable.
    EXPECT_TRUE(writeFile(directory + L"\\inside.txt", "written while held"));
    held.release();
    EXPECT_TRUE(::MoveFileW(maker.c_str(), elsewhere.c_str())) << ::GetLastError();
}

}  // namespace
