#include "tool/paths.h"

#include "file_test_support.h"
#include "platform/win32_api.h"
#include "tests/support/files.h"
#include "tests/support/host_symlink.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/scoped_fake.h"
#include "tool/desktop_user.h"
#include "tool/strings.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using tool::deleteHeldFolder;
using tool::deletePath;
using tool::endsWith;
using tool::ensureDirectory;
using tool::fileExists;
using tool::FolderEntry;
using tool::folderOf;
using tool::holdDesktopUserToken;
using tool::holdFolder;
using tool::holdForRemoval;
using tool::isPlainFolderPath;
using tool::listFolder;
using tool::localAppDataPath;
using tool::moduleFileName;
using tool::nameOf;
using tool::productDataPath;
using tool::resetToInheritedAccess;
using tool::wideToUtf8;
using tool::withBackslashes;

namespace
{

const std::wstring chineseName = L"\u5b89\u88c5\u76ee\u5f55";  // "安装目录"

std::wstring environmentValue(const wchar_t* name)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

TEST(ModuleFileName, IsTheExecutableNameWithoutItsFolder)
{
    EXPECT_EQ(moduleFileName(), L"tool_files_tests.exe");
}

TEST(PathPieces, SplitAtTheLastBackslashAndSlashesBecomeBackslashes)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Tavrenco\\pvlauncher.exe", L"C:\\Program Files\\Tavrenco", L"pvlauncher.exe"},
        {L"C:\\", L"C:", L""},
        {L"\\setup.exe", L"", L"setup.exe"},
        {L"setup.exe", L"", L"setup.exe"},
        {L"", L"", L""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(nameOf(c.path), c.name) << c.path;
    }
    EXPECT_EQ(withBackslashes(L"D:/Games/Plovix\\0.1.6/"), L"D:\\Games\\Plovix\\0.1.6\\");
}

TEST(LocalAppDataPath, IsTheDesktopUsersLocalApplicationDataFolder)
{
    const std::wstring expected = environmentValue(L"LOCALAPPDATA");
    ASSERT_FALSE(expected.empty());
    const testsupport::OwnTokenAsDesktopUser desktopUser;
    ASSERT_TRUE(desktopUser.isHeld());
    EXPECT_EQ(localAppDataPath(), expected);
    EXPECT_FALSE(endsWith(localAppDataPath(), L"\\"));
    EXPECT_EQ(productDataPath(L"Maker\\Product"), expected + L"\\Maker\\Product");
}

HRESULT WINAPI failingFolderPath(HWND, int, HANDLE, DWORD, LPWSTR path)
{
    std::wcscpy(path, L"C:\\half-written");
    return E_FAIL;
}

// Never our own folder instead, and never "\Maker\Product" from the root
// of the current drive.
TEST(LocalAppDataPath, IsEmptyWithoutADesktopUserOrWhenTheShellFails)
{
    {
        SCOPED_TRACE("no desktop user");
        holdDesktopUserToken({});
        EXPECT_EQ(localAppDataPath(), L"");
        EXPECT_EQ(productDataPath(L"Maker\\Product"), L"");
    }
    {
        SCOPED_TRACE("the shell fails");
        const testsupport::OwnTokenAsDesktopUser desktopUser;
        platform::ScopedWin32Override override;
        platform::win32().SHGetFolderPathW = &failingFolderPath;
        EXPECT_EQ(localAppDataPath(), L"");
        EXPECT_EQ(productDataPath(L"Maker\\Product"), L"");
    }
}

TEST(FileExists, IsTrueForFilesAndDirectories)
{
    testsupport::ScratchFolder scratch;
    testsupport::writeFile(scratch.file(L"file.txt"), "x");
    testsupport::writeFile(scratch.file(chineseName + L".txt"), "x");
    std::filesystem::create_directory(std::filesystem::path(scratch.file(L"dir")));

    EXPECT_TRUE(fileExists(scratch.file(L"file.txt")));
    EXPECT_TRUE(fileExists(scratch.file(chineseName + L".txt")));
    EXPECT_TRUE(fileExists(scratch.file(L"dir")));
    EXPECT_TRUE(fileExists(scratch.path()));
    EXPECT_FALSE(fileExists(scratch.file(L"missing")));
    EXPECT_FALSE(fileExists(scratch.file(L"missing\\file.txt")));
    EXPECT_FALSE(fileExists(L""));
}

TEST(EnsureDirectory, CreatesEveryMissingParent)
{
    testsupport::ScratchFolder scratch;
    for (const std::wstring& relative : {std::wstring(L"a\\b\\c"), chineseName + L"\\" + chineseName + L"\\x y"})
    {
        ensureDirectory(scratch.file(relative));
        EXPECT_TRUE(isDirectory(scratch.file(relative))) << wideToUtf8(relative);
    }
}

TEST(EnsureDirectory, LeavesExistingPathsAlone)
{
    testsupport::ScratchFolder scratch;
    std::filesystem::create_directory(std::filesystem::path(scratch.file(L"dir")));
    testsupport::writeFile(scratch.file(L"dir\\kept.txt"), "kept");
    testsupport::writeFile(scratch.file(L"file"), "a file");

    ensureDirectory(scratch.file(L"dir"));
    ensureDirectory(scratch.file(L"file"));

    EXPECT_EQ(testsupport::readFile(scratch.file(L"dir\\kept.txt")), "kept");
    EXPECT_FALSE(isDirectory(scratch.file(L"file")));
    EXPECT_EQ(testsupport::readFile(scratch.file(L"file")), "a file");
}

TEST(DeletePath, RemovesAWholeTreeWithoutAsking)
{
    testsupport::ScratchFolder scratch;
    const std::wstring tree = scratch.file(L"tree");
    const std::vector<std::wstring> dirs = {L"tree\\sub\\deeper", L"tree\\" + chineseName, L"tree\\empty", L"tree2"};
    for (const std::wstring& dir : dirs)
        std::filesystem::create_directories(std::filesystem::path(scratch.file(dir)));
    const std::vector<std::wstring> files
        = {L"tree\\top.txt", L"tree\\sub\\deeper\\leaf.bin", L"tree\\" + chineseName + L"\\" + chineseName + L".txt",
           L"tree2\\keep.txt"};
    for (const std::wstring& file : files)
        testsupport::writeFile(scratch.file(file), "data");
    const std::wstring readOnly = scratch.file(L"tree\\sub\\read-only.txt");
    testsupport::writeFile(readOnly, "locked");
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    deletePath(tree);

    EXPECT_FALSE(testsupport::pathExists(tree));
    EXPECT_EQ(testsupport::readFile(scratch.file(L"tree2\\keep.txt")), "data");  // a sibling sharing the prefix stays
}

TEST(DeletePath, RemovesASingleFileAndIgnoresMissingPaths)
{
    testsupport::ScratchFolder scratch;
    testsupport::writeFile(scratch.file(L"one.txt"), "1");
    testsupport::writeFile(scratch.file(L"two.txt"), "2");

    deletePath(scratch.file(L"one.txt"));
    deletePath(scratch.file(L"missing\\nothing.txt"));

    EXPECT_FALSE(testsupport::pathExists(scratch.file(L"one.txt")));
    EXPECT_TRUE(testsupport::pathExists(scratch.file(L"two.txt")));
}

// Host links to folders stand in for junctions, which Wine cannot make
// (links to files it shows as plain files); Wine opens what they name, so a
// delete that opened them would reach it.
TEST(DeletePath, FollowsNoLinkInsideTheTreeNorTheOneItIsGiven)
{
    testsupport::ScratchFolder scratch;
    const std::wstring tree = scratch.file(L"tree");
    std::filesystem::create_directories(std::filesystem::path(tree + L"\\sub"));
    std::filesystem::create_directories(std::filesystem::path(scratch.file(L"canary\\folder")));
    testsupport::writeFile(tree + L"\\sub\\own.txt", "own");
    testsupport::writeFile(scratch.file(L"canary\\folder\\kept.txt"), "kept");
    const testsupport::HostSymlink folderLink(tree + L"\\sub", L"folder", L"../../canary/folder");
    const testsupport::HostSymlink given(scratch.path(), L"given", L"canary/folder");
    ASSERT_TRUE(folderLink.made());
    ASSERT_TRUE(given.made());

    deletePath(tree);
    deletePath(given.path());

    EXPECT_EQ(testsupport::readFile(scratch.file(L"canary\\folder\\kept.txt")), "kept");
    EXPECT_FALSE(testsupport::pathExists(tree + L"\\sub\\own.txt"));
}

TEST(IsPlainFolderPath, NeedsAnExistingFolderWithNoLinkOnItsWay)
{
    testsupport::ScratchFolder scratch;
    std::filesystem::create_directories(std::filesystem::path(scratch.file(L"real\\sub")));
    testsupport::writeFile(scratch.file(L"file"), "a file");
    const testsupport::HostSymlink link(scratch.path(), L"link", L"real");
    ASSERT_TRUE(link.made());

    EXPECT_TRUE(isPlainFolderPath(scratch.file(L"real\\sub")));
    EXPECT_TRUE(isPlainFolderPath(L"C:\\"));
    EXPECT_FALSE(isPlainFolderPath(scratch.file(L"link\\sub"))) << "through a link";
    EXPECT_FALSE(isPlainFolderPath(scratch.file(L"link"))) << "a link itself";
    EXPECT_FALSE(isPlainFolderPath(scratch.file(L"file")));
    EXPECT_FALSE(isPlainFolderPath(scratch.file(L"missing")));
    EXPECT_FALSE(isPlainFolderPath(L"real\\sub")) << "relative";
}

TEST(HoldFolder, KeepsAFolderInPlaceAndRefusesWhatIsNotOne)
{
    testsupport::ScratchFolder scratch;
    const std::wstring folder = scratch.file(L"held");
    std::filesystem::create_directories(std::filesystem::path(folder));
    testsupport::writeFile(scratch.file(L"file"), "a file");
    const testsupport::HostSymlink link(scratch.path(), L"link", L"held");
    ASSERT_TRUE(link.made());

    {
        const platform::UniqueFolderHold held = holdFolder(folder);
        ASSERT_TRUE(held.isValid());
        EXPECT_FALSE(::MoveFileW(folder.c_str(), (folder + L"-moved").c_str()));
        EXPECT_FALSE(::RemoveDirectoryW(folder.c_str()));
        EXPECT_TRUE(testsupport::writeFile(folder + L"\\inside.txt", "written while held"));
    }
    EXPECT_TRUE(::MoveFileW(folder.c_str(), (folder + L"-moved").c_str())) << "let go with its handle";

    EXPECT_FALSE(holdFolder(link.path()).isValid());
    EXPECT_FALSE(holdFolder(scratch.file(L"file")).isValid());
    EXPECT_FALSE(holdFolder(scratch.file(L"missing")).isValid());
}

TEST(DeleteHeldFolder, DeletesTheFolderItHolds)
{
    testsupport::ScratchFolder scratch;
    const std::wstring folder = scratch.file(L"held");
    std::filesystem::create_directories(std::filesystem::path(folder + L"\\sub"));
    testsupport::writeFile(folder + L"\\sub\\a.txt", "a");
    platform::UniqueFolderHold held = holdFolder(folder);
    ASSERT_TRUE(held.isValid());

    deleteHeldFolder(folder, std::move(held));
    EXPECT_FALSE(testsupport::pathExists(folder));
}

TEST(DeleteHeldFolder, SaysWhetherTheFolderIsGone)
{
    testsupport::ScratchFolder scratch;
    const std::wstring folder = scratch.file(L"held");
    std::filesystem::create_directories(std::filesystem::path(folder));
    const std::wstring inside = folder + L"\\held open.txt";
    testsupport::writeFile(inside, "held");
    {
        const platform::UniqueFile open(
            ::CreateFileW(inside.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(open.isValid());
        EXPECT_FALSE(deleteHeldFolder(folder, holdFolder(folder)));
        EXPECT_TRUE(testsupport::pathExists(inside));
    }
    EXPECT_TRUE(deleteHeldFolder(folder, holdFolder(folder)));
    EXPECT_FALSE(deleteHeldFolder(folder, holdFolder(folder))) << "nothing held";
}

// What a live installer holds is refused; what it held once and let go of,
// or what another handle holds sharing deletion, is taken.
TEST(HoldForRemoval, TakesAFolderOnlyWhenNoOneHoldsItAgainstDeleting)
{
    testsupport::ScratchFolder scratch;
    const std::wstring folder = scratch.file(L"staging");
    std::filesystem::create_directories(std::filesystem::path(folder));
    testsupport::writeFile(scratch.file(L"file"), "a file");
    const testsupport::HostSymlink link(scratch.path(), L"link", L"staging");
    ASSERT_TRUE(link.made());

    {
        const platform::UniqueFolderHold live = holdFolder(folder);
        ASSERT_TRUE(live.isValid());
        EXPECT_FALSE(holdForRemoval(folder).isValid()) << "a live run holds it";
    }
    {
        const platform::UniqueFile sharing(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(sharing.isValid());
        EXPECT_TRUE(holdForRemoval(folder).isValid());
    }
    {
        const platform::UniqueFolderHold taken = holdForRemoval(folder);
        ASSERT_TRUE(taken.isValid());
        EXPECT_FALSE(holdForRemoval(folder).isValid()) << "and held against others, as holdFolder holds";
        EXPECT_FALSE(::MoveFileW(folder.c_str(), (folder + L"-moved").c_str()));
        std::vector<FolderEntry> entries;
        EXPECT_TRUE(listFolder(folder, L"*", entries)) << "still listed while held";
    }
    EXPECT_FALSE(holdForRemoval(link.path()).isValid());
    EXPECT_FALSE(holdForRemoval(scratch.file(L"file")).isValid());
    EXPECT_FALSE(holdForRemoval(scratch.file(L"missing")).isValid());
}

// Wine keeps no ACLs, so what the reset asks of the system is checked here.
struct ResetSeen
{
    std::vector<std::wstring> opened;  // with WRITE_DAC
    DWORD access = 0;
    DWORD flags = 0;
    HANDLE handle = nullptr;
    int resets = 0;
    HANDLE resetHandle = nullptr;
    SE_OBJECT_TYPE type = SE_UNKNOWN_OBJECT_TYPE;
    SECURITY_INFORMATION what = 0;
    bool ownerOrGroup = false;
    int aces = -1;  // -1: a null DACL, which would grant everyone everything
    bool sacl = false;
    DWORD result = ERROR_SUCCESS;
};

TEST(ResetToInheritedAccess, GivesTheEntryAnEmptyUnprotectedDaclThroughItsOwnHandle)
{
    testsupport::ScratchFolder scratch;
    std::filesystem::create_directories(std::filesystem::path(scratch.file(L"folder")));
    testsupport::writeFile(scratch.file(L"file.dll"), "a file");
    ResetSeen resetSeen;
    const testsupport::ScopedFake<&platform::Win32Api::CreateFileW> openedForReset(
        [&](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
            HANDLE templateFile) {
            const HANDLE file = ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
            if ((access & WRITE_DAC) != 0)
            {
                resetSeen.opened.push_back(name);
                resetSeen.access = access;
                resetSeen.flags = flags;
                resetSeen.handle = file;
            }
            return file;
        });
    const testsupport::ScopedFake<&platform::Win32Api::SetSecurityInfo> recordedReset(
        [&](HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl,
            PACL sacl) {
            ++resetSeen.resets;
            resetSeen.resetHandle = handle;
            resetSeen.type = type;
            resetSeen.what = what;
            resetSeen.ownerOrGroup = owner != nullptr || group != nullptr;
            resetSeen.aces = dacl != nullptr ? static_cast<int>(dacl->AceCount) : -1;
            resetSeen.sacl = sacl != nullptr;
            return resetSeen.result;
        });
    for (const wchar_t* name : {L"folder", L"file.dll"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        resetSeen = ResetSeen();
        EXPECT_EQ(resetToInheritedAccess(scratch.file(name)), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(resetSeen.opened, std::vector<std::wstring>{scratch.file(name)});
        EXPECT_EQ(resetSeen.flags & (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT),
                  static_cast<DWORD>(FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT))
            << "a folder too, and never through a link";
        EXPECT_EQ(resetSeen.resets, 1);
        EXPECT_EQ(resetSeen.resetHandle, resetSeen.handle);
        EXPECT_EQ(resetSeen.type, SE_FILE_OBJECT);
        EXPECT_EQ(resetSeen.what,
                  static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION));
        EXPECT_FALSE(resetSeen.ownerOrGroup);
        EXPECT_EQ(resetSeen.aces, 0);
        EXPECT_FALSE(resetSeen.sacl);
    }

    resetSeen = ResetSeen();
    resetSeen.result = ERROR_ACCESS_DENIED;
    EXPECT_EQ(resetToInheritedAccess(scratch.file(L"file.dll")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    resetSeen = ResetSeen();
    EXPECT_EQ(resetToInheritedAccess(scratch.file(L"missing")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(resetSeen.resets, 0);
}

}  // namespace
