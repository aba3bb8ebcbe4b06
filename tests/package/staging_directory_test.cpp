// The staging folder: made inside the installation directory, its name, that
// it is always new, which permissions it starts with, the hold that keeps it
// in place from creation until removal, its removal and its release.
#include "package/staging_directory.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/folder_creation.h"
#include "tests/support/host_symlink.h"
#include "tests/support/redirected_folders.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/security_fakes.h"
#include "tests/support/trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using package::isStagingFolderName;
using package::StagingDirectory;

namespace
{

using namespace packagetest;
using namespace testsupport;

BOOLEAN WINAPI failingRandom(PVOID, ULONG)
{
    return FALSE;
}

struct OpenedFile
{
    std::wstring path;
    DWORD access;
    DWORD share;
    DWORD flags;
};
DWORD WINAPI unreadableSecurity(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                PSECURITY_DESCRIPTOR*)
{
    return ERROR_ACCESS_DENIED;
}

constexpr wchar_t protectedDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// What a folder made below Program Files\Tavrenco\Plovix inherits: full
// control for TrustedInstaller, SYSTEM, Administrators and its creator (here
// an administrator), reading for Users and packages.
constexpr wchar_t programFilesLike[]
    = L"D:AI(A;ID;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
      L"(A;OICIIOID;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
      L"(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)"
      L"(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)"
      L"(A;ID;0x1200a9;;;AC)(A;OICIIOID;GXGR;;;AC)";

// A directory that gives Users nothing on itself but passes writing on to
// what is made in it: the folder made there shows it as its own.
constexpr wchar_t passesWritingOn[]
    = L"D:AI(A;ID;FA;;;SY)(A;OICIID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;OICIIOID;FW;;;BU)(A;OICIID;FW;;;BU)";

class StagingDirectory : public testing::Test
{
protected:
    void TearDown() override { whenAsked = nullptr; }

    // Made fresh by a new object each time, the last one's folder removed.
    std::wstring make()
    {
        staging = std::make_unique<::StagingDirectory>();
        return staging->make(directory.path(), L"Plovix");
    }

    ScratchFolder directory;
    platform::ScopedWin32Override override;
    const platform::Win32Api real = platform::win32();
    RecordedFolderCreation folderCreation;
    std::vector<CreatedFolder>& createdFolders = folderCreation.made;
    // Elevated, as the installer runs: what it creates is Administrators'.
    const ShownTokenOwner elevated{L"S-1-5-32-544"};

    // Each call hands out the next 16 bytes, all of value n.
    std::deque<unsigned char> randomFills;
    ScopedFake<&platform::Win32Api::SystemFunction036> scriptedRandom()
    {
        return ScopedFake<&platform::Win32Api::SystemFunction036>([this](PVOID buffer, ULONG length) -> BOOLEAN {
            if (randomFills.empty())
                return FALSE;
            std::memset(buffer, randomFills.front(), length);
            randomFills.pop_front();
            return TRUE;
        });
    }

    std::vector<OpenedFile> openedFiles;
    std::map<HANDLE, std::wstring> openedPaths;
    const ScopedFake<&platform::Win32Api::CreateFileW> recordingCreateFile{
        [this](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
               HANDLE templateFile) {
            openedFiles.push_back({name, access, share, flags});
            const HANDLE file = ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
            if (file != INVALID_HANDLE_VALUE)
                openedPaths[file] = name;
            return file;
        }};

    // What GetSecurityInfo shows of the folder just made: a DACL given as
    // SDDL, or Wine's own answer when empty; `whenAsked` runs first, with the
    // folder's path, as another process could act right then.
    std::wstring shownDacl;
    std::function<void(const std::wstring&)> whenAsked;
    std::vector<std::wstring> askedAbout;
    const ScopedFake<&platform::Win32Api::GetSecurityInfo> shownSecurity{
        [this](HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID* group, PACL* dacl,
               PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
            askedAbout.push_back(openedPaths[handle]);
            if (whenAsked)
                whenAsked(openedPaths[handle]);
            if (shownDacl.empty())
                return ::GetSecurityInfo(handle, type, what, owner, group, dacl, sacl, descriptor);
            return descriptorFromSddl(shownDacl, descriptor, dacl) ? static_cast<DWORD>(ERROR_SUCCESS)
                                                                   : ::GetLastError();
        }};

    std::unique_ptr<::StagingDirectory> staging;
};

TEST_F(StagingDirectory, IsMadeFreshInsideTheGivenDirectoryAndHeldAsItself)
{
    // Not in the system's folders, nor the user's TEMP, as staging once was.
    ScratchFolder elsewhere;
    makeTree(elsewhere.file(L"Windows\\SystemTemp"));
    makeTree(elsewhere.file(L"Program Files"));
    const RedirectedSystemFolders systemFolders(elsewhere.file(L"Windows"), elsewhere.file(L"Program Files"));
    ScopedEnvironmentVariable temp(L"TEMP", elsewhere.path().c_str());
    ScopedEnvironmentVariable tmp(L"TMP", elsewhere.path().c_str());
    const Tree nothingMade = readTree(elsewhere.path());

    const std::wstring path = make();
    const std::wstring name = path.substr(path.rfind(L'\\') + 1);
    EXPECT_EQ(path, directory.file(name));
    EXPECT_TRUE(isStagingFolderName(name, L"Plovix")) << testing::PrintToString(name);
    EXPECT_TRUE(pathExists(path));
    EXPECT_EQ(staging->path(), path);
    EXPECT_EQ(readTree(elsewhere.path()), nothingMade);

    ASSERT_FALSE(createdFolders.empty());
    EXPECT_EQ(createdFolders.back().path, path);
    ASSERT_FALSE(openedFiles.empty());
    // The hold is the last thing opened as the folder itself.
    const auto hold = std::find_if(openedFiles.rbegin(), openedFiles.rend(), [&](const OpenedFile& opened) {
        return opened.path == path && (opened.access & DELETE) == 0;
    });
    ASSERT_NE(hold, openedFiles.rend());
    EXPECT_EQ(hold->share & FILE_SHARE_DELETE, 0u);
    EXPECT_NE(hold->access & FILE_LIST_DIRECTORY, 0u) << "with attribute access alone, sharing restricts no one";
    EXPECT_EQ(hold->flags & (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT),
              static_cast<DWORD>(FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    EXPECT_FALSE(::MoveFileW(path.c_str(), (path + L"-moved").c_str()));
    EXPECT_FALSE(::RemoveDirectoryW(path.c_str()));
}

// Through the seam: Wine keeps no ACLs, and its read-back DACL always shows
// the prefix's user with full control.
TEST_F(StagingDirectory, TakesWhatTheDirectoryPassesOnUnlessThatLetsOthersChangeIt)
{
    struct Case
    {
        const char* what;
        const wchar_t* shown;  // nullptr: Wine's own answer
        bool unreadable;
        bool inherits;
    };
    const Case cases[] = {
        {"administrators' rights alone, as below Program Files", programFilesLike, false, true},
        {"writing passed on to Users", passesWritingOn, false, false},
        {"as Wine shows it: its one user, trusted there, with full control", nullptr, false, true},
        {"a descriptor that cannot be read", nullptr, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        staging.reset();
        createdFolders.clear();
        askedAbout.clear();
        shownDacl = c.shown != nullptr ? c.shown : L"";
        std::optional<ScopedFake<&platform::Win32Api::GetSecurityInfo>> unreadable;
        if (c.unreadable)
            unreadable.emplace(&unreadableSecurity);
        const std::wstring path = make();
        ASSERT_NE(path, L"");
        EXPECT_EQ(staging->inheritsAccess(), c.inherits);
        ASSERT_EQ(createdFolders.size(), c.inherits ? 1u : 2u);
        EXPECT_EQ(createdFolders[0].dacl, L"") << "first made with what the directory passes on";
        if (!c.unreadable)
            EXPECT_EQ(askedAbout, std::vector<std::wstring>{createdFolders[0].path}) << "asked through its hold";
        EXPECT_EQ(createdFolders.back().path, path);
        if (c.inherits)
            continue;
        EXPECT_EQ(createdFolders[1].dacl, protectedDacl);
        EXPECT_NE(createdFolders[0].path, path) << "made anew, under a new name";
        EXPECT_FALSE(pathExists(createdFolders[0].path)) << "the first one deleted";
    }
}

// Someone who may change the first folder could have put something in it
// between its creation and the check: it is deleted without following a
// link, and nothing of it is used.
TEST_F(StagingDirectory, AFirstFolderOthersCouldChangeIsDeletedFollowingNoLink)
{
    ScratchFolder canary;
    ASSERT_TRUE(writeFile(canary.file(L"target.dll"), "what the link points at"));
    std::unique_ptr<HostSymlink> link;
    shownDacl = passesWritingOn;
    whenAsked = [&](const std::wstring& folder) {
        writeFile(folder + L"\\planted.dll", "someone else's");
        link = std::make_unique<HostSymlink>(folder, L"link",
                                             L"../../" + canary.path().substr(canary.path().rfind(L'\\') + 1));
    };
    const std::wstring path = make();
    whenAsked = nullptr;
    ASSERT_NE(path, L"");
    ASSERT_TRUE(link && link->made());
    EXPECT_FALSE(staging->inheritsAccess());
    EXPECT_EQ(readTree(path), Tree{});
    EXPECT_EQ(readFile(canary.file(L"target.dll")), "what the link points at");
    EXPECT_FALSE(pathExists(createdFolders[0].path + L"\\planted.dll"));
    link.reset();
}

TEST_F(StagingDirectory, IsNamedWith128BitsOfTheSystemsRandomSource)
{
    const auto scripted = scriptedRandom();
    shownDacl = programFilesLike;  // one folder, one draw
    randomFills = {0x00, 0x7f, 0xa5};
    for (const wchar_t* digits : {L"00", L"7f", L"a5"})
    {
        std::wstring expected = directory.path() + L"\\Install-Plovix-";
        for (int i = 0; i < 16; ++i)
            expected += digits;
        EXPECT_EQ(make(), expected);
    }

    platform::win32().SystemFunction036 = real.SystemFunction036;
    std::set<std::wstring> names;
    for (int i = 0; i < 8; ++i)
    {
        ::StagingDirectory each;
        const std::wstring path = each.make(directory.path(), L"Plovix");
        each.remove();
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 8u) << "the real source draws a new name each time";
    EXPECT_EQ(names.count(L""), 0u);
}

TEST_F(StagingDirectory, AnExistingNameIsNeverReused)
{
    const auto scripted = scriptedRandom();
    shownDacl = programFilesLike;
    const std::wstring prepared = directory.file(L"Install-Plovix-01010101010101010101010101010101");
    makeTree(prepared);
    ASSERT_TRUE(writeFile(prepared + L"\\planted.dll", "someone else's"));
    ASSERT_TRUE(writeFile(directory.file(L"Install-Plovix-02020202020202020202020202020202"), "in the way"));

    randomFills = {1, 1, 2, 3};
    EXPECT_EQ(make(), directory.file(L"Install-Plovix-03030303030303030303030303030303"));
    EXPECT_TRUE(randomFills.empty());
    EXPECT_EQ(readFile(prepared + L"\\planted.dll"), "someone else's");
}

TEST_F(StagingDirectory, NoFolderWhenNoneCanBeMadeFreshly)
{
    const auto scripted = scriptedRandom();
    makeTree(directory.file(L"Install-Plovix-01010101010101010101010101010101"));
    randomFills = std::deque<unsigned char>(100, 1);
    EXPECT_EQ(make(), L"") << "every draw names the prepared folder";
    EXPECT_FALSE(randomFills.empty()) << "the draws are bounded";

    platform::win32().SystemFunction036 = &failingRandom;
    EXPECT_EQ(make(), L"") << "no predictable fallback";

    platform::win32().SystemFunction036 = real.SystemFunction036;
    folderCreation.refused = [&](const std::wstring& path) { return path.rfind(directory.path() + L"\\", 0) == 0; };
    EXPECT_EQ(make(), L"") << "the directory refuses";
    folderCreation.refused = nullptr;
    staging = std::make_unique<::StagingDirectory>();
    EXPECT_EQ(staging->make(directory.file(L"missing"), L"Plovix"), L"");
    EXPECT_EQ(staging->path(), L"");
}

TEST_F(StagingDirectory, RemovalDeletesTheWholeTreeAndNothingBesideOnce)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    makeTree(path + L"\\unpacked\\0.1.6\\x64\\empty");
    ASSERT_TRUE(writeFile(path + L"\\unpacked\\0.1.6\\x64\\a.dll", "library"));
    ASSERT_TRUE(writeFile(path + L"\\unpacked\\0.1.6\\说明.txt", "text"));
    ASSERT_TRUE(writeFile(path + L"\\placement.journal", "journal"));
    ASSERT_TRUE(writeFile(directory.file(L"pvlauncher.exe"), "installed"));

    EXPECT_TRUE(staging->remove());
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(readTree(directory.path()), (Tree{{L"pvlauncher.exe", std::string("installed")}}));
    EXPECT_EQ(staging->path(), L"");
    EXPECT_TRUE(staging->remove()) << "nothing of it is left";

    const std::wstring second = make();
    ASSERT_NE(second, L"");
    staging.reset();
    EXPECT_FALSE(pathExists(second)) << "removed when the object goes";
}

TEST_F(StagingDirectory, RemovalThatLeavesSomethingSaysSo)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    ASSERT_TRUE(writeFile(path + L"\\held.dll", "held open by another program"));
    {
        FileHolder holder(path + L"\\held.dll", false);
        ASSERT_TRUE(holder.holding());
        EXPECT_FALSE(staging->remove());
    }
    EXPECT_TRUE(pathExists(path + L"\\held.dll"));
    EXPECT_TRUE(::MoveFileW(path.c_str(), (path + L"-moved").c_str())) << "let go all the same";
}

TEST_F(StagingDirectory, RemovalFollowsNoLink)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    ScratchFolder canary;
    ASSERT_TRUE(writeFile(canary.file(L"target.dll"), "what the link points at"));
    makeTree(path + L"\\sub");
    ASSERT_TRUE(writeFile(path + L"\\sub\\own.txt", "staged"));
    const HostSymlink link(path + L"\\sub", L"link",
                           L"../../../" + canary.path().substr(canary.path().rfind(L'\\') + 1));
    ASSERT_TRUE(link.made());

    staging->remove();
    EXPECT_EQ(readFile(canary.file(L"target.dll")), "what the link points at");
    EXPECT_FALSE(pathExists(path + L"\\sub\\own.txt"));
}

TEST_F(StagingDirectory, RemovalTakesOnlyTheFolderThisObjectMade)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    {
        ::StagingDirectory unused;
        EXPECT_TRUE(unused.remove());
    }
    ::StagingDirectory other;
    const std::wstring otherPath = other.make(directory.path(), L"Plovix");
    ASSERT_NE(otherPath, L"");
    ASSERT_NE(otherPath, path);
    ASSERT_TRUE(writeFile(otherPath + L"\\a.txt", "another run's"));

    staging->remove();
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(readFile(otherPath + L"\\a.txt"), "another run's") << "and the other is still held";
    EXPECT_FALSE(::MoveFileW(otherPath.c_str(), (otherPath + L"-moved").c_str()));
}

// What a later run is to finish stays as it is, no longer held.
TEST_F(StagingDirectory, AReleasedFolderStaysUnheldAndSoDoesOneMadeBeforeAnother)
{
    for (const bool madeAgain : {false, true})
    {
        SCOPED_TRACE(madeAgain ? "made again" : "released");
        const std::wstring path = make();
        ASSERT_NE(path, L"");
        ASSERT_TRUE(writeFile(path + L"\\placement.journal", "for a later run"));
        if (madeAgain)
        {
            const std::wstring next = staging->make(directory.path(), L"Plovix");
            EXPECT_NE(next, path);
            EXPECT_EQ(staging->path(), next);
        }
        else
        {
            staging->release();
            EXPECT_EQ(staging->path(), L"");
        }
        staging.reset();
        EXPECT_EQ(readFile(path + L"\\placement.journal"), "for a later run");
        EXPECT_TRUE(::MoveFileW(path.c_str(), (path + L"-moved").c_str())) << "not held";
        removeTree(path + L"-moved");
    }
}

TEST(StagingFolderName, IsInstallTheProductAnd32LowerCaseHexadecimalDigits)
{
    const std::wstring hex = L"0123456789abcdef0123456789abcdef";
    struct Case
    {
        std::wstring name;
        bool isOne;
    };
    const Case cases[] = {
        {L"Install-Plovix-" + hex, true},
        {L"Install-Plovix-0123456789ABCDEF0123456789ABCDEF", false},
        {L"Install-Plovix-" + hex.substr(1), false},
        {L"Install-Plovix-" + hex + L"0", false},
        {L"Install-Plovix-" + hex.substr(1) + L"g", false},
        {L"Install-Other-" + hex, false},
        {L"install-plovix-" + hex, false},
        {L"Install-Plovix-" + hex.substr(0, 31) + L".", false},
        {L"Install-Plovix", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isStagingFolderName(c.name, L"Plovix"), c.isOne) << testing::PrintToString(c.name);
}

}  // namespace
