// Copying the staged files into place, with the events the page receives.
#include "package/copy_task.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/recorded_events.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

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

// How the copy puts a staged file in place: renamed through its handle when
// staging and the destination share a volume (as here), copied otherwise.
enum class Placement
{
    moved,
    copied
};

const Placement bothPlacements[] = {Placement::moved, Placement::copied};

const char* placementName(Placement placement)
{
    return placement == Placement::moved ? "moved" : "copied";
}

// Called with the target before each placement; ERROR_SUCCESS lets it
// happen, anything else fails it with that error.
std::function<DWORD(const std::wstring&)> beforePlacing;

BOOL placedUnlessRefused(const std::wstring& target, const std::function<BOOL()>& place)
{
    if (const DWORD refused = beforePlacing(target); refused != ERROR_SUCCESS)
    {
        ::SetLastError(refused);
        return FALSE;
    }
    return place();
}

// Fakes; WINAPI, as the x86 build calls them.
BOOL WINAPI copyUnlessRefused(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    return placedUnlessRefused(to, [&] { return ::CopyFileW(from, to, failIfExists); });
}

std::wstring renameTarget(const void* information)
{
    const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
    return std::wstring(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
}

BOOL WINAPI renameUnlessRefused(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    auto real = [&] { return ::SetFileInformationByHandle(file, kind, information, size); };
    if (kind != FileRenameInfo)
        return real();
    return placedUnlessRefused(renameTarget(information), real);
}

// Every path a volume of its own, as D: or a network share is to C:.
BOOL WINAPI volumesApart(LPCWSTR path, LPWSTR volume, DWORD length)
{
    ::lstrcpynW(volume, path, static_cast<int>(length));
    return TRUE;
}

// Every placement of one copy goes through `hook`, in the chosen way.
class PlacementFakes
{
public:
    PlacementFakes(Placement placement, std::function<DWORD(const std::wstring&)> hook)
    {
        beforePlacing = std::move(hook);
        auto& api = platform::win32();
        api.CopyFileW = &copyUnlessRefused;
        api.SetFileInformationByHandle = &renameUnlessRefused;
        if (placement == Placement::copied)
            api.GetVolumePathNameW = &volumesApart;
    }

private:
    platform::ScopedWin32Override override;
};

ULONGLONG fakeTicks = 0;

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
    for (const Placement placement : bothPlacements)
    {
        SCOPED_TRACE(placementName(placement));
        ScratchFolder source;
        ScratchFolder destination;
        makeTree(source.path(), withEmptyFolders());
        std::vector<std::wstring> targets;
        PlacementFakes fakes(placement, [&](const std::wstring& target) {
            targets.push_back(target);
            return static_cast<DWORD>(ERROR_SUCCESS);
        });
        EventRecorder recorder;
        copyUnpackedFiles(source.path(), destination.path(), recorder);
        ASSERT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
        ASSERT_EQ(targets.size(), staged.size());
        const std::set<std::wstring> last(targets.end() - 2, targets.end());
        EXPECT_EQ(last,
                  (std::set<std::wstring>{destination.file(L"pvlauncher.exe"), destination.file(L"uninstall.exe")}));
    }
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

// Undone at the first, a middle and the last file, and when a file cannot
// even be moved aside: the directory is byte for byte the earlier one.
TEST(CopyUnpackedFiles, AFailedCopyLeavesTheEarlierInstallationAsItWas)
{
    struct Case
    {
        const char* what;
        int failingPlacement;  // 1-based, 0: none
        bool moveAsideFails;   // moving the earlier launcher aside fails
    };
    const Case cases[] = {
        {"first file", 1, false},
        {"a middle file", 3, false},
        {"the last file", static_cast<int>(staged.size()), false},
        {"moving the earlier launcher aside", 0, true},
    };
    for (const Placement placement : bothPlacements)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(placementName(placement)) + ", " + c.what);
            ScratchFolder source;
            ScratchFolder destination;
            makeTree(source.path(), withEmptyFolders());
            makeTree(destination.path(), earlier);
            const Tree before = readTree(destination.path());
            int placements = 0;
            PlacementFakes fakes(placement, [&](const std::wstring&) {
                return static_cast<DWORD>(++placements == c.failingPlacement ? ERROR_DISK_FULL : ERROR_SUCCESS);
            });
            if (c.moveAsideFails)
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
        int violations;  // before the first file is let through
        bool installs;
    };
    const Case cases[] = {
        {"held briefly", 3, true},
        {"held for good", 1000000, false},
    };
    for (const Placement placement : bothPlacements)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(placementName(placement)) + ", " + c.what);
            ScratchFolder source;
            ScratchFolder destination;
            makeTree(source.path(), staged);
            makeTree(destination.path(), earlier);
            const Tree before = readTree(destination.path());
            int violations = c.violations;
            int attempts = 0;
            fakeTicks = 0;
            PlacementFakes fakes(placement, [&](const std::wstring&) {
                ++attempts;
                if (violations == 0)
                    return static_cast<DWORD>(ERROR_SUCCESS);
                --violations;
                return static_cast<DWORD>(ERROR_SHARING_VIOLATION);
            });
            platform::win32().GetTickCount64 = &fakeClock;
            platform::win32().Sleep = &pauseOnTheFakeClock;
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

// Wine keeps no ACLs, so what the copy asks of the system is checked here:
// each moved file, through the handle that renamed it and right after, gets
// an empty DACL that is not protected, so that it takes the permissions of
// its new folder instead of the staging folder's administrators-only ones.
struct SecurityCall
{
    HANDLE handle;
    std::wstring renamedTo;  // empty for a reset
    SE_OBJECT_TYPE type = SE_UNKNOWN_OBJECT_TYPE;
    SECURITY_INFORMATION what = 0;
    bool ownerOrGroup = false;
    int aces = -1;  // -1: a null DACL, which would grant everyone everything
    bool sacl = false;
};
std::vector<SecurityCall> securityCalls;
DWORD resetResult = ERROR_SUCCESS;

BOOL WINAPI renameRecorded(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    if (kind == FileRenameInfo)
        securityCalls.push_back({file, renameTarget(information)});
    return ::SetFileInformationByHandle(file, kind, information, size);
}

DWORD WINAPI resetRecorded(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group,
                           PACL dacl, PACL sacl)
{
    securityCalls.push_back({handle, {}, type, what, owner != nullptr || group != nullptr,
                             dacl != nullptr ? static_cast<int>(dacl->AceCount) : -1, sacl != nullptr});
    if (resetResult != ERROR_SUCCESS)
        return resetResult;
    return ::SetSecurityInfo(handle, type, what, owner, group, dacl, sacl);
}

TEST(CopyUnpackedFiles, EveryMovedFileTakesThePermissionsOfItsNewFolder)
{
    ScratchFolder source;
    ScratchFolder destination;
    makeTree(source.path(), staged);
    securityCalls.clear();
    resetResult = ERROR_SUCCESS;
    platform::ScopedWin32Override override;
    platform::win32().SetFileInformationByHandle = &renameRecorded;
    platform::win32().SetSecurityInfo = &resetRecorded;
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    ASSERT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));

    ASSERT_EQ(securityCalls.size(), 2 * staged.size());
    std::set<std::wstring> renamedTo;
    for (size_t n = 0; n < securityCalls.size(); n += 2)
    {
        const SecurityCall& rename = securityCalls[n];
        const SecurityCall& reset = securityCalls[n + 1];
        SCOPED_TRACE(rename.renamedTo);
        EXPECT_FALSE(rename.renamedTo.empty()) << "a reset without a rename before it";
        EXPECT_TRUE(reset.renamedTo.empty()) << "a rename without a reset after it";
        EXPECT_EQ(reset.handle, rename.handle) << "reset through another handle than the one renamed";
        EXPECT_EQ(reset.type, SE_FILE_OBJECT);
        EXPECT_EQ(reset.what, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION
                                                                 | UNPROTECTED_DACL_SECURITY_INFORMATION));
        EXPECT_FALSE(reset.ownerOrGroup);
        EXPECT_EQ(reset.aces, 0);
        EXPECT_FALSE(reset.sacl);
        renamedTo.insert(rename.renamedTo);
    }
    std::set<std::wstring> expected;
    for (const auto& [relative, content] : staged)
        expected.insert(destination.file(relative));
    EXPECT_EQ(renamedTo, expected);
    EXPECT_EQ(filesOf(readTree(destination.path())), staged);
}

// Across volumes the files are copied and take their new folder's
// permissions as any new file does; a moved file whose DACL cannot be reset
// must not stay, readable by administrators alone.
TEST(CopyUnpackedFiles, AResetThatFailsFailsTheCopyAndAnotherVolumeIsCopiedToWithoutOne)
{
    for (const Placement placement : bothPlacements)
    {
        SCOPED_TRACE(placementName(placement));
        ScratchFolder source;
        ScratchFolder destination;
        makeTree(source.path(), staged);
        makeTree(destination.path(), earlier);
        const Tree before = readTree(destination.path());
        securityCalls.clear();
        resetResult = ERROR_ACCESS_DENIED;
        PlacementFakes fakes(placement, [](const std::wstring&) { return static_cast<DWORD>(ERROR_SUCCESS); });
        platform::win32().SetSecurityInfo = &resetRecorded;
        EventRecorder recorder;
        copyUnpackedFiles(source.path(), destination.path(), recorder);
        if (placement == Placement::moved)
        {
            EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::CopyFailed));
            EXPECT_EQ(securityCalls.size(), 1u);
            EXPECT_EQ(readTree(destination.path()), before);
            continue;
        }
        EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
        EXPECT_TRUE(securityCalls.empty());
        EXPECT_EQ(readFile(destination.file(L"0.1.6\\x64\\a.dll")), "library");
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

TEST(CopyUnpackedFiles, TheFoldersItWritesToAreHeldUntilItEnds)
{
    for (const Placement placement : bothPlacements)
    {
        SCOPED_TRACE(placementName(placement));
        ScratchFolder source;
        ScratchFolder destination;
        makeTree(source.path(), staged);
        const std::wstring watched = destination.file(L"0.1.6\\x64");
        const std::wstring moved = watched + L"-moved";
        bool tried = false;
        bool renamed = false;
        {
            PlacementFakes fakes(placement, [&](const std::wstring& target) {
                if (target.rfind(watched + L"\\", 0) == 0)
                {
                    tried = true;
                    if (::MoveFileW(watched.c_str(), moved.c_str()))
                    {
                        renamed = true;
                        ::MoveFileW(moved.c_str(), watched.c_str());
                    }
                }
                return static_cast<DWORD>(ERROR_SUCCESS);
            });
            EventRecorder recorder;
            copyUnpackedFiles(source.path(), destination.path(), recorder);
            EXPECT_EQ(recorder.untilFinal().back(), started(InstallerEvent::InstallComplete));
        }
        EXPECT_TRUE(tried);
        EXPECT_FALSE(renamed) << "another process could have swapped the folder for a link";
        EXPECT_TRUE(::MoveFileW(watched.c_str(), moved.c_str())) << "let go at the end";
    }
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
    makeTree(source.path(), withEmptyFolders());
    const Tree expected = readTree(source.path());
    EventRecorder recorder;
    copyUnpackedFiles(source.path(), destination.path(), recorder);
    const auto count = static_cast<std::uint32_t>(staged.size());
    EXPECT_EQ(recorder.untilFinal(), copySequence(count, count, InstallerEvent::InstallComplete));
    EXPECT_EQ(readTree(destination.path()), expected);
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
