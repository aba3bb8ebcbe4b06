// Copying the staged files into place, with the events the page receives.
#include "package/copy_task.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/recorded_events.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

using namespace packagetest;
using namespace testsupport;

const Tree staged = {
    {L"pvlauncher.exe", std::string("launcher")},
    {L"uninstall.exe", std::string("uninstaller")},
    {L"0.1.6\\version.txt", std::string("0.1.6\n")},
    {L"0.1.6\\empty.json", std::string()},
    {L"0.1.6\\x64\\a.dll", std::string("library")},
    {L"0.1.6\\locales\\说明.txt", std::string("说明")},
};

void makeTree(const std::wstring& root, const Tree& tree)
{
    for (const auto& [relative, content] : tree)
    {
        const std::wstring path = root + L'\\' + relative;
        const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
        testsupport::makeTree(folder);
        if (content)
            writeFile(path, *content);
        else
            ::CreateDirectoryW(path.c_str(), nullptr);
    }
}

// The staged files with empty folders at several depths, beside and below
// folders that hold files.
Tree withEmptyFolders()
{
    Tree tree = staged;
    tree[L"plugins"] = std::nullopt;
    tree[L"0.1.6\\logs"] = std::nullopt;
    tree[L"0.1.6\\cache"] = std::nullopt;
    tree[L"0.1.6\\cache\\shaders"] = std::nullopt;
    tree[L"0.1.6\\cache\\shaders\\compiled"] = std::nullopt;
    return tree;
}

BOOL WINAPI failingFindNext(HANDLE, LPWIN32_FIND_DATAW)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(CollectFiles, ListsEveryFileAndEmptyFolderOnceAsFullPathsDepthFirst)
{
    ScratchFolder source;
    makeTree(source.path(), withEmptyFolders());
    std::vector<std::wstring> files = {L"left over from before"};
    std::vector<std::wstring> emptyFolders = {L"left over from before"};
    ASSERT_TRUE(collectFiles(source.path(), L"*", files, emptyFolders));

    std::vector<std::wstring> expected;
    for (const auto& entry : staged)
        expected.push_back(source.file(entry.first));
    std::vector<std::wstring> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    std::sort(emptyFolders.begin(), emptyFolders.end());
    EXPECT_EQ(emptyFolders, (std::vector<std::wstring>{source.file(L"0.1.6\\cache\\shaders\\compiled"),
                                                       source.file(L"0.1.6\\logs"), source.file(L"plugins")}));

    // A folder's own files come before anything in its sub-folders.
    auto position = [&](const std::wstring& relative) {
        return std::find(files.begin(), files.end(), source.file(relative)) - files.begin();
    };
    EXPECT_LT(position(L"pvlauncher.exe"), position(L"0.1.6\\version.txt"));
    EXPECT_LT(position(L"uninstall.exe"), position(L"0.1.6\\x64\\a.dll"));
    EXPECT_LT(position(L"0.1.6\\empty.json"), position(L"0.1.6\\locales\\说明.txt"));
}

TEST(CollectFiles, FailsWhenAFolderCannotBeSearched)
{
    ScratchFolder source;
    makeTree(source.path(), staged);
    std::vector<std::wstring> files;
    std::vector<std::wstring> emptyFolders;
    EXPECT_FALSE(collectFiles(source.file(L"missing"), L"*", files, emptyFolders));
    EXPECT_TRUE(files.empty());

    platform::ScopedWin32Override override;
    platform::win32().FindNextFileW = &failingFindNext;
    EXPECT_FALSE(collectFiles(source.path(), L"*", files, emptyFolders));
}

TEST(CopyUnpackedFiles, CopiesEveryFileToItsRelativePathOverwriting)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), staged);
    makeTree(destination.path(), {{L"0.1.6\\x64\\a.dll", std::string("an older library, longer")},
                                  {L"kept.txt", std::string("not in the package")}});

    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    const auto count = static_cast<std::uint32_t>(staged.size());
    EXPECT_EQ(recorder.untilFinal(), copySequence(count, count, InstallerEvent::InstallComplete));
    EXPECT_EQ(recorder.events().size(), count + 2) << "nothing follows the final event";

    Tree expected = staged;
    expected[L"kept.txt"] = std::string("not in the package");
    EXPECT_EQ(filesOf(readTree(destination.path())), expected);
}

TEST(CopyUnpackedFiles, ADestinationEndingInABackslashWorks)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), staged);
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path() + L"\\", recorder);
    EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
    EXPECT_EQ(filesOf(readTree(destination.path())), staged);
}

// Fakes for the table; WINAPI, as the x86 build calls them.
std::vector<std::wstring> copiedTargets;
int copies = 0;
int failingCopy = 0;
int violations = 0;
int attempts = 0;
ULONGLONG fakeTicks = 0;

BOOL WINAPI copyRecordingTheTarget(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    copiedTargets.push_back(to);
    return ::CopyFileW(from, to, failIfExists);
}

BOOL WINAPI copyFailingAtTheChosenCall(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    if (++copies == failingCopy)
    {
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ::CopyFileW(from, to, failIfExists);
}

BOOL WINAPI moveRefusedForTheLauncher(LPCWSTR from, LPCWSTR to)
{
    if (std::wstring(from).find(L"pvlauncher.exe") != std::wstring::npos)
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::MoveFileW(from, to);
}

BOOL WINAPI copyAfterSharingViolations(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    ++attempts;
    if (violations > 0)
    {
        --violations;
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return ::CopyFileW(from, to, failIfExists);
}

// A clock that moves 100 ms a pause at least, whatever the machine does.
ULONGLONG WINAPI fakeClock()
{
    return fakeTicks;
}

void WINAPI pauseOnTheFakeClock(DWORD milliseconds)
{
    fakeTicks += milliseconds < 100 ? 100 : milliseconds;
}

// An update over an earlier installation: the launcher and uninstaller are
// replaced, the version folder is new, a file of the user's stays.
const Tree earlier = {
    {L"pvlauncher.exe", std::string("the earlier launcher")},
    {L"uninstall.exe", std::string("the earlier uninstaller")},
    {L"0.1.5", std::nullopt},
    {L"0.1.5\\version.txt", std::string("0.1.5\n")},
    {L"kept.txt", std::string("not in the package")},
};

TEST(CopyUnpackedFiles, TheTopLevelFilesComeLastAfterTheFoldersBelowIt)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), withEmptyFolders());
    copiedTargets.clear();
    platform::ScopedWin32Override override;
    platform::win32().CopyFileW = &copyRecordingTheTarget;
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    ASSERT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
    ASSERT_EQ(copiedTargets.size(), staged.size());
    const std::set<std::wstring> last(copiedTargets.end() - 2, copiedTargets.end());
    EXPECT_EQ(last, (std::set<std::wstring>{destination.file(L"pvlauncher.exe"), destination.file(L"uninstall.exe")}));
}

// Undone at the first, a middle and the last file, and when a file cannot
// even be moved aside: the directory is byte for byte the earlier one.
TEST(CopyUnpackedFiles, AFailedCopyLeavesTheEarlierInstallationAsItWas)
{
    struct Case
    {
        const char* what;
        int failingCopy;  // 1-based call of CopyFileW that fails, 0: none
        bool moveFails;   // moving an earlier file aside fails
    };
    const Case cases[] = {
        {"first file", 1, false},
        {"a middle file", 3, false},
        {"the last file", static_cast<int>(staged.size()), false},
        {"moving the earlier launcher aside", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder source;
        ScratchFolder destination;
        makeTree(source.path(), withEmptyFolders());
        makeTree(destination.path(), earlier);
        const Tree before = readTree(destination.path());
        copies = 0;
        failingCopy = c.failingCopy;
        platform::ScopedWin32Override override;
        platform::win32().CopyFileW = &copyFailingAtTheChosenCall;
        if (c.moveFails)
            platform::win32().MoveFileW = &moveRefusedForTheLauncher;
        EventRecorder recorder;
        copyUnpackedFiles(source.path(), destination.path(), recorder);
        EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::CopyFailed));
        EXPECT_EQ(readTree(destination.path()), before);
    }
}

// A virus scanner holds a fresh file for a moment: the copy waits for it.
TEST(CopyUnpackedFiles, ASharingViolationIsTriedAgainForTwoSeconds)
{
    struct Case
    {
        const char* what;
        int violations;  // before the copy of the first file is let through
        bool installs;
    };
    const Case cases[] = {
        {"held briefly", 3, true},
        {"held for good", 1000000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder source;
        ScratchFolder destination;
        makeTree(source.path(), staged);
        makeTree(destination.path(), earlier);
        const Tree before = readTree(destination.path());
        violations = c.violations;
        attempts = 0;
        fakeTicks = 0;
        platform::ScopedWin32Override override;
        auto& api = platform::win32();
        api.GetTickCount64 = &fakeClock;
        api.Sleep = &pauseOnTheFakeClock;
        api.CopyFileW = &copyAfterSharingViolations;
        EventRecorder recorder;
        copyUnpackedFiles(source.path(), destination.path(), recorder);
        const InstallerEvent outcome = c.installs ? InstallerEvent::InstallComplete : InstallerEvent::CopyFailed;
        EXPECT_EQ(recorder.untilFinal().back(), started(outcome));
        if (c.installs)
            EXPECT_EQ(attempts, static_cast<int>(staged.size()) + 3);
        else
        {
            EXPECT_GE(fakeTicks, 2000u) << "given up before 2 s";
            EXPECT_LE(fakeTicks, 2100u) << "went on after 2 s";
            EXPECT_EQ(readTree(destination.path()), before);
        }
    }
}

// A real holder, as another program holds a file: one that lets it be
// deleted lets it be moved aside and replaced; one that does not fails the
// copy (after trying again), which then changes nothing.
TEST(CopyUnpackedFiles, ATargetHeldOpenIsReplacedOnlyWhenItMayBeMovedAside)
{
    for (const bool shareDelete : {true, false})
    {
        SCOPED_TRACE(shareDelete ? "shared for deleting" : "not shared");
        ScratchFolder source;
        ScratchFolder destination;
        makeTree(source.path(), staged);
        makeTree(destination.path(), earlier);
        const Tree before = readTree(destination.path());
        FileHolder holder(destination.file(L"uninstall.exe"), shareDelete);
        ASSERT_TRUE(holder.holding());

        EventRecorder recorder;
        copyUnpackedFiles(source.path(), destination.path(), recorder);
        if (shareDelete)
        {
            EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
            EXPECT_EQ(readFile(destination.file(L"uninstall.exe")), "uninstaller");
            continue;
        }
        EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::CopyFailed));
        EXPECT_EQ(readTree(destination.path()), before);
    }
}

// Host links stand in for the junctions an ordinary user could plant in an
// installation directory that grants them write access.
TEST(CopyUnpackedFiles, ALinkInsideTheDestinationFailsTheCopyAndNothingLandsWhereItPoints)
{
    struct Case
    {
        const char* what;
        const wchar_t* folder;  // where the link is made, below the destination
        const wchar_t* name;
        const wchar_t* target;  // relative to that folder
    };
    const Case cases[] = {
        {"a version folder", L"", L"0.1.6", L"../canary"},
        {"a folder below it", L"0.1.6", L"x64", L"../../canary"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const std::wstring source = scratch.file(L"source");
        const std::wstring destination = scratch.file(L"destination");
        makeTree(source, staged);
        testsupport::makeTree(destination + L"\\" + c.folder);
        testsupport::makeTree(scratch.file(L"canary"));
        ASSERT_TRUE(writeFile(scratch.file(L"canary\\victim.exe"), "not the installer's"));
        const std::wstring folder = *c.folder != L'\0' ? destination + L"\\" + c.folder : destination;
        const HostSymlink link(folder, c.name, c.target);
        ASSERT_TRUE(link.made());

        EventRecorder recorder;
        copyUnpackedFiles(source, destination, recorder);
        EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::CopyFailed));
        EXPECT_TRUE(filesOf(readTree(scratch.file(L"canary"))) == Tree({{L"victim.exe", "not the installer's"}}));
    }
}

// Wine shows a host link to a file as a plain file: a junction-like file
// target is marked through the seam.
std::wstring markedTarget;

BOOL WINAPI attributesMarkingTarget(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data)
{
    if (!::GetFileAttributesExW(path, level, data))
        return FALSE;
    if (markedTarget == path)
        static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data)->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return TRUE;
}

TEST(CopyUnpackedFiles, AFileTargetThatIsALinkFailsTheCopy)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), staged);
    markedTarget = destination.file(L"uninstall.exe");
    ASSERT_TRUE(writeFile(markedTarget, "a link, as Windows would show it"));
    platform::ScopedWin32Override override;
    platform::win32().GetFileAttributesExW = &attributesMarkingTarget;

    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::CopyFailed));
    EXPECT_EQ(readFile(markedTarget), "a link, as Windows would show it");
}

std::wstring watchedFolder;
bool renamedDuringCopy = false;

BOOL WINAPI copyWhileRenamingTheFolder(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    const std::wstring moved = watchedFolder + L"-moved";
    if (std::wstring(to).rfind(watchedFolder + L"\\", 0) == 0 && ::MoveFileW(watchedFolder.c_str(), moved.c_str()))
    {
        renamedDuringCopy = true;
        ::MoveFileW(moved.c_str(), watchedFolder.c_str());
    }
    return ::CopyFileW(from, to, failIfExists);
}

TEST(CopyUnpackedFiles, TheFoldersItWritesToAreHeldUntilItEnds)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), staged);
    watchedFolder = destination.file(L"0.1.6\\x64");
    renamedDuringCopy = false;
    {
        platform::ScopedWin32Override override;
        platform::win32().CopyFileW = &copyWhileRenamingTheFolder;
        EventRecorder recorder;
        copyUnpackedFiles(source.path(), destination.path(), recorder);
        EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
    }
    EXPECT_FALSE(renamedDuringCopy) << "another process could have swapped the folder for a link";
    EXPECT_TRUE(::MoveFileW(watchedFolder.c_str(), (watchedFolder + L"-moved").c_str())) << "let go at the end";
}

TEST(CopyUnpackedFiles, AMissingStagingFolderFailsAtOnce)
{
    ScratchFolder destination;
    EventRecorder recorder;
    copyUnpackedFiles(destination.file(L"no such staging folder"), destination.path(), recorder);
    EXPECT_EQ(recorder.untilFinal(), copySequence(0, 0, InstallerEvent::CopyFailed));
}

TEST(CopyUnpackedFiles, EmptyFoldersAreMadeToo)
{
    ScratchFolder source;
    ScratchFolder destination;
    const Tree tree = withEmptyFolders();
    makeTree(source.path(), tree);
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    const auto count = static_cast<std::uint32_t>(staged.size());
    EXPECT_EQ(recorder.untilFinal(), copySequence(count, count, InstallerEvent::InstallComplete));
    EXPECT_EQ(readTree(destination.path()), readTree(source.path()));
}

TEST(CopyUnpackedFiles, OnlyEmptyFoldersCompleteAtOnceAndAreMade)
{
    ScratchFolder source;
    ScratchFolder destination;
    const Tree tree = {{L"a", std::nullopt}, {L"a\\b", std::nullopt}, {L"c", std::nullopt}};
    makeTree(source.path(), tree);
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    EXPECT_EQ(recorder.untilFinal(), copySequence(0, 0, InstallerEvent::InstallComplete));
    EXPECT_EQ(readTree(destination.path()), tree);
}

TEST(CopyUnpackedFiles, TheFoldersStandingForUserFoldersAreNotMade)
{
    // The extraction sends the entries named AppData\... and TEMP\... to the
    // user's folders; in staging only the folder entries themselves remain.
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), {{L"AppData", std::nullopt}, {L"temp", std::nullopt}, {L"0.1.6\\AppData", std::nullopt}});
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    EXPECT_EQ(recorder.untilFinal(), copySequence(0, 0, InstallerEvent::InstallComplete));
    EXPECT_EQ(readTree(destination.path()), (Tree{{L"0.1.6", std::nullopt}, {L"0.1.6\\AppData", std::nullopt}}));
}

TEST(CopyUnpackedFiles, AFileWhereAnEmptyFolderGoesFailsTheCopy)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), withEmptyFolders());
    makeTree(destination.path(), {{L"plugins", std::string("a file of an older version")}});
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    // The empty folders come before the two top-level files.
    const auto count = static_cast<std::uint32_t>(staged.size());
    EXPECT_EQ(recorder.untilFinal(), copySequence(count - 2, count, InstallerEvent::CopyFailed));
    EXPECT_EQ(readTree(destination.path()), (Tree{{L"plugins", std::string("a file of an older version")}}));
}

} // namespace
