// The disk output: where entries land, how a file in the way is moved aside,
// retries, and the one log line.
#include "package/cdiskoutputer.h"
#include "platform/win32_api.h"
#include "tests/package/log_child.h"
#include "tests/package/package_test_support.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/processes.h"
#include "tests/support/redirected_folders.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/trees.h"
#include "tool/desktop_user.h"
#include "tool/strings.h"
#include "tool/twlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <regex>

using package::CDiskOutputer;
using package::moveAside;
using tool::holdDesktopUserToken;
using tool::TwLog;
using tool::wideToUtf8;

namespace
{

using namespace packagetest;
using namespace testsupport;

const std::string payload = "entry data \x01\x02\x03";

// The file's bytes in pieces of at most `piece`, as a decoding run hands them on.
bool writeFileEntry(CDiskOutputer& outputer, const std::wstring& name, const std::string& data = payload,
                    size_t piece = SIZE_MAX)
{
    if (!outputer.openEntry(name, false))
        return false;
    for (size_t done = 0; done < data.size();)
    {
        const size_t size = std::min(piece, data.size() - done);
        if (!outputer.writeData(reinterpret_cast<const unsigned char*>(data.data()) + done,
                                static_cast<std::uint32_t>(size)))
            return false;
        done += size;
    }
    return outputer.closeEntry();
}

bool writeFolderEntry(CDiskOutputer& outputer, const std::wstring& name)
{
    return outputer.openEntry(name, true) && outputer.closeEntry();
}

// WriteFile, counted, failing `failingWrites` times once `writesBeforeFailing`
// calls have written.
struct FailingWrites
{
    int writeCalls = 0;
    int writesBeforeFailing = 0;
    int failingWrites = 0;
    const ScopedFake<&platform::Win32Api::WriteFile> failingWriteFile{
        [this](HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
            ++writeCalls;
            if (writesBeforeFailing > 0)
                --writesBeforeFailing;
            else if (failingWrites > 0)
            {
                --failingWrites;
                // Part of the data lands first, as a full disk would leave it.
                ::WriteFile(file, data, size / 2, written, overlapped);
                ::SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }
            return ::WriteFile(file, data, size, written, overlapped);
        }};
};

int WINAPI failingShellOperation(LPSHFILEOPSTRUCTW)
{
    return ERROR_ACCESS_DENIED;
}

BOOL WINAPI failingMove(LPCWSTR, LPCWSTR)
{
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
}

BOOL WINAPI failingMoveWithoutError(LPCWSTR, LPCWSTR)
{
    ::SetLastError(0);
    return FALSE;
}

TEST(CDiskOutputer, TheBaseFolderIsNormalised)
{
    ScratchFolder scratch;
    std::wstring slashed = scratch.path();
    for (wchar_t& c : slashed)
        c = c == L'\\' ? L'/' : c;
    for (const std::wstring& base : {scratch.path(), scratch.path() + L"\\", slashed, slashed + L"/"})
    {
        SCOPED_TRACE(testing::PrintToString(base));
        CDiskOutputer outputer(base);
        ASSERT_TRUE(writeFileEntry(outputer, L"f.dat"));
        EXPECT_EQ(readFile(scratch.file(L"f.dat")), payload);
        ASSERT_TRUE(::DeleteFileW(scratch.file(L"f.dat").c_str()));
    }
}

TEST(CDiskOutputer, AnEmptyBaseWritesRelativeToTheCurrentFolder)
{
    ScratchFolder scratch;
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(scratch.path().c_str()));
    CDiskOutputer outputer(L"");
    const bool written = writeFileEntry(outputer, L"relative.dat");
    ::SetCurrentDirectoryW(previous);
    EXPECT_TRUE(written);
    EXPECT_EQ(readFile(scratch.file(L"relative.dat")), payload);
}

TEST(CDiskOutputer, FoldersAndFilesLandBelowTheBase)
{
    ScratchFolder scratch;
    CDiskOutputer outputer(scratch.path());
    EXPECT_TRUE(writeFolderEntry(outputer, L"0.1.6"));
    EXPECT_TRUE(writeFolderEntry(outputer, L"0.1.6/i18n"));
    EXPECT_TRUE(writeFileEntry(outputer, L"0.1.6/i18n/说明.txt"));
    EXPECT_TRUE(writeFileEntry(outputer, L"0.1.6/empty.txt", ""));
    // A package need not hold an entry for every folder: the folder check
    // makes those missing, whichever separator the name uses.
    EXPECT_TRUE(writeFileEntry(outputer, L"deep\\er\\f.dat"));
    EXPECT_TRUE(writeFileEntry(outputer, L"slashed/deep/f.dat"));
    EXPECT_TRUE(writeFolderEntry(outputer, L"only/folders/here"));
    const Tree expected = {
        {L"0.1.6", std::nullopt},
        {L"0.1.6\\i18n", std::nullopt},
        {L"0.1.6\\i18n\\说明.txt", payload},
        {L"0.1.6\\empty.txt", std::string()},
        {L"deep", std::nullopt},
        {L"deep\\er", std::nullopt},
        {L"deep\\er\\f.dat", payload},
        {L"slashed", std::nullopt},
        {L"slashed\\deep", std::nullopt},
        {L"slashed\\deep\\f.dat", payload},
        {L"only", std::nullopt},
        {L"only\\folders", std::nullopt},
        {L"only\\folders\\here", std::nullopt},
    };
    EXPECT_EQ(readTree(scratch.path()), expected);
}

TEST(CDiskOutputer, AppDataAndTempPrefixesAreRedirected)
{
    ScratchFolder base;
    ScratchFolder appData;
    ScratchFolder temp;
    platform::ScopedWin32Override override;
    const RedirectedLocalAppData redirectedAppData(appData.path());
    ScopedEnvironmentVariable scopedTemp(L"TEMP", temp.path().c_str());
    const OwnTokenAsDesktopUser desktopUser;
    ASSERT_TRUE(desktopUser.isHeld());

    struct Case
    {
        const wchar_t* name;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"AppData\\sub\\f.dat", appData.file(L"sub\\f.dat")}, {L"appdata\\f.dat", appData.file(L"f.dat")},
        {L"APPDATA\\g.dat", appData.file(L"g.dat")},           {L"TEMP\\t.dat", temp.file(L"t.dat")},
        {L"temp\\sub\\t.dat", temp.file(L"sub\\t.dat")},       {L"AppDataX\\f.dat", base.file(L"AppDataX\\f.dat")},
        {L"AppData/f.dat", base.file(L"AppData\\f.dat")},
    };
    CDiskOutputer outputer(base.path());
    ASSERT_TRUE(writeFolderEntry(outputer, L"AppData"));  // the folder entry a slashed name relies on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_TRUE(writeFileEntry(outputer, c.name));
        EXPECT_EQ(readFile(c.expected), payload);
    }
    EXPECT_EQ(filesOf(readTree(appData.path())).size(), 3u);
    EXPECT_EQ(filesOf(readTree(temp.path())).size(), 2u);
    EXPECT_EQ(filesOf(readTree(base.path())).size(), 2u);
}

// A kill while a profile's file is written leaves the one there before.
TEST(CDiskOutputer, AProfileFileTakesItsNameOnlyOnceWhole)
{
    ScratchFolder base;
    ScratchFolder appData;
    platform::ScopedWin32Override override;
    const RedirectedLocalAppData redirectedAppData(appData.path());
    const OwnTokenAsDesktopUser desktopUser;
    ASSERT_TRUE(desktopUser.isHeld());
    const std::wstring target = appData.file(L"settings.dat");
    ASSERT_TRUE(writeFile(target, "the user's earlier file"));

    {
        CDiskOutputer outputer(base.path());
        ASSERT_TRUE(outputer.openEntry(L"AppData\\settings.dat", false));
        ASSERT_TRUE(outputer.writeData(reinterpret_cast<const unsigned char*>(payload.data()),
                                       static_cast<std::uint32_t>(payload.size())));
        EXPECT_EQ(readFile(target), "the user's earlier file") << "written under its name before it was whole";
        // The run ends with the entry open, as after a failure in its data.
        EXPECT_TRUE(outputer.complete());
    }
    EXPECT_EQ(readTree(appData.path()), (Tree{{L"settings.dat", std::string("the user's earlier file")}}));

    CDiskOutputer outputer(base.path());
    EXPECT_TRUE(writeFileEntry(outputer, L"AppData\\settings.dat"));
    EXPECT_EQ(readTree(appData.path()), (Tree{{L"settings.dat", payload}})) << "replaced, nothing left beside";
}

// Joined to an empty folder, the rest of the name would be a path from the
// current drive's root.
TEST(CDiskOutputer, AnEntryForAnUnknownUserFolderIsRefused)
{
    ScratchFolder base;
    const std::wstring probe = L"plovix-unknown-folder.dat";
    const std::wstring atRoot = L"\\" + probe;
    struct Case
    {
        const char* what;
        const wchar_t* prefix;
        const wchar_t* temp;
    };
    const Case cases[] = {
        {"TEMP unset", L"TEMP\\", nullptr},
        {"TEMP empty", L"TEMP\\", L""},
        {"no local application-data folder", L"AppData\\", base.path().c_str()},
    };
    platform::ScopedWin32Override override;
    const RedirectedLocalAppData redirectedAppData(L"");
    const OwnTokenAsDesktopUser desktopUser;
    ASSERT_TRUE(desktopUser.isHeld());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedEnvironmentVariable temp(L"TEMP", c.temp);
        CDiskOutputer outputer(base.path());
        EXPECT_FALSE(writeFileEntry(outputer, c.prefix + probe));
        EXPECT_FALSE(pathExists(atRoot));
        EXPECT_TRUE(filesOf(readTree(base.path())).empty());
        ::DeleteFileW(atRoot.c_str());
    }
}

// Without a desktop user there is no profile to write them into (the
// elevated process's own would be no user's): taken, and dropped.
TEST(CDiskOutputer, WithoutADesktopUserTheProfileEntriesAreSkipped)
{
    ScratchFolder base;
    ScratchFolder appData;
    ScratchFolder temp;
    platform::ScopedWin32Override override;
    const RedirectedLocalAppData redirectedAppData(appData.path());
    ScopedEnvironmentVariable scopedTemp(L"TEMP", temp.path().c_str());
    holdDesktopUserToken({});

    CDiskOutputer outputer(base.path());
    for (const wchar_t* name : {L"AppData\\sub\\f.dat", L"TEMP\\t.dat", L"temp\\old.dat"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_TRUE(writeFileEntry(outputer, name));
    }
    EXPECT_TRUE(writeFolderEntry(outputer, L"AppData\\folder"));
    // The entries after them land as ever.
    EXPECT_TRUE(writeFileEntry(outputer, L"0.1.6\\app.dat"));
    EXPECT_TRUE(readTree(appData.path()).empty());
    EXPECT_TRUE(readTree(temp.path()).empty());
    EXPECT_EQ(readTree(base.path()), (Tree{{L"0.1.6", std::nullopt}, {L"0.1.6\\app.dat", payload}}));
}

TEST(CDiskOutputer, AFileHeldOpenWithoutWriteSharingIsMovedAsideAndReplaced)
{
    for (bool leftover : {false, true})
    {
        SCOPED_TRACE(leftover ? "with a leftover .old" : "without a leftover .old");
        ScratchFolder scratch;
        const std::wstring target = scratch.file(L"plovix.exe");
        ASSERT_TRUE(writeFile(target, "old program"));
        if (leftover)
            ASSERT_TRUE(writeFile(target + L".old", "from an earlier run"));
        FileHolder holder(target, true);
        ASSERT_TRUE(holder.holding());

        CDiskOutputer outputer(scratch.path());
        EXPECT_TRUE(writeFileEntry(outputer, L"plovix.exe"));
        EXPECT_EQ(readFile(target), payload);
        EXPECT_EQ(readFile(target + L".old"), "old program");
    }
}

TEST(CDiskOutputer, AnOldFileThatCannotBeDeletedMakesTheEntryFailAfterFiveRounds)
{
    ScratchFolder scratch;
    const std::wstring target = scratch.file(L"plovix.exe");
    ASSERT_TRUE(writeFile(target, "old program"));
    ASSERT_TRUE(writeFile(target + L".old", "held"));
    FileHolder targetHolder(target, true);
    FileHolder oldHolder(target + L".old", false);
    ASSERT_TRUE(targetHolder.holding());
    ASSERT_TRUE(oldHolder.holding());

    int createCalls = 0;
    const ScopedFake<&platform::Win32Api::CreateFileW> countingCreateFile(
        [&](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
            HANDLE templateFile) {
            ++createCalls;
            return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
        });
    CDiskOutputer outputer(scratch.path());
    EXPECT_FALSE(writeFileEntry(outputer, L"plovix.exe"));
    EXPECT_EQ(createCalls, 6) << "one opening and five rounds of moving aside";
    EXPECT_EQ(readFile(target), "old program");
    EXPECT_EQ(readFile(target + L".old"), "held");
}

TEST(CDiskOutputer, AFailedPieceIsWrittenAgainWhereItBeganAtMostFiveTimesPerFile)
{
    struct Case
    {
        const char* what;
        size_t piece;
        int before;
        int failures;
        bool written;
        int calls;
    };
    const Case cases[] = {
        {"whole, no failure", SIZE_MAX, 0, 0, true, 1},
        {"whole, one failure", SIZE_MAX, 0, 1, true, 2},
        {"whole, five failures", SIZE_MAX, 0, 5, true, 6},
        {"whole, six failures", SIZE_MAX, 0, 6, false, 6},
        {"in four pieces, the third failing twice", 4, 2, 2, true, 6},
        {"in four pieces, the second failing five times", 4, 1, 5, true, 9},
        {"in four pieces, the second failing six times", 4, 1, 6, false, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        FailingWrites writes;
        writes.writesBeforeFailing = c.before;
        writes.failingWrites = c.failures;
        CDiskOutputer outputer(scratch.path());
        EXPECT_EQ(writeFileEntry(outputer, L"f.dat", payload, c.piece), c.written);
        EXPECT_EQ(writes.writeCalls, c.calls);
        if (c.written)
            EXPECT_EQ(readFile(scratch.file(L"f.dat")), payload) << "the finished file holds exactly the data";
    }
}

TEST(CDiskOutputer, TheFiveRepeatsAreCountedAfreshForEachFile)
{
    ScratchFolder scratch;
    FailingWrites writes;
    CDiskOutputer outputer(scratch.path());
    for (const wchar_t* name : {L"a.dat", L"b.dat"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        writes.writesBeforeFailing = 0;
        writes.failingWrites = 5;
        EXPECT_TRUE(writeFileEntry(outputer, name));
        EXPECT_EQ(readFile(scratch.file(name)), payload);
    }
}

TEST(CDiskOutputer, ShortWritesContinueWhereTheyStopped)
{
    ScratchFolder scratch;
    int writeCalls = 0;
    const ScopedFake<&platform::Win32Api::WriteFile> halvingWriteFile(
        [&](HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
            ++writeCalls;
            return ::WriteFile(file, data, size > 1 ? size / 2 : size, written, overlapped);
        });
    CDiskOutputer outputer(scratch.path());
    EXPECT_TRUE(writeFileEntry(outputer, L"f.dat"));
    EXPECT_EQ(readFile(scratch.file(L"f.dat")), payload);
    EXPECT_GT(writeCalls, 1);
}

TEST(CDiskOutputer, AFileLeftOpenIsClosedAsFarAsItGotWhenTheRunCompletes)
{
    ScratchFolder scratch;
    CDiskOutputer outputer(scratch.path());
    ASSERT_TRUE(outputer.openEntry(L"cut.dat", false));
    ASSERT_TRUE(outputer.writeData(reinterpret_cast<const unsigned char*>(payload.data()), 5));
    EXPECT_TRUE(outputer.complete());
    EXPECT_TRUE(::DeleteFileW(scratch.file(L"cut.dat").c_str())) << "still held open";
}

BOOL WINAPI failingFreeSpace(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER)
{
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
}

TEST(CDiskOutputer, APackageLargerThanTheRoomLeftOnTheBaseFoldersVolumeIsRefused)
{
    ScratchFolder scratch;
    struct Case
    {
        const char* what;
        ULONGLONG free;
        std::uint64_t unpacked;
        bool taken;
    };
    const Case cases[] = {
        {"smaller", 1000, 999, true},
        {"exactly the room", 1000, 1000, true},
        {"one byte more", 1000, 1001, false},
        {"nothing to unpack on a full volume", 0, 0, true},
        {"3 GiB into 2 GiB", ULONGLONG{2} << 30, std::uint64_t{3} << 30, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::wstring askedVolume;
        const ULONGLONG reportedFree = c.free;
        const ScopedFake<&platform::Win32Api::GetDiskFreeSpaceExW> reportedFreeSpace(
            [&](LPCWSTR volume, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
                askedVolume = volume != nullptr ? volume : L"(none)";
                available->QuadPart = reportedFree;
                if (total != nullptr)
                    total->QuadPart = reportedFree * 2;
                if (totalFree != nullptr)
                    totalFree->QuadPart = reportedFree * 2;  // more than the caller may use
                return TRUE;
            });
        CDiskOutputer outputer(scratch.path());
        EXPECT_EQ(outputer.prepare(c.unpacked), c.taken);
        EXPECT_EQ(askedVolume, scratch.path() + L"\\");
    }

    platform::ScopedWin32Override override;
    platform::win32().GetDiskFreeSpaceExW = &failingFreeSpace;
    EXPECT_FALSE(CDiskOutputer(scratch.path()).prepare(0)) << "a volume that will not say is not trusted";
}

TEST(CDiskOutputer, TheRealVolumeTakesNothingAndRefusesEverything)
{
    ScratchFolder scratch;
    CDiskOutputer outputer(scratch.path());
    EXPECT_TRUE(outputer.prepare(0));
    EXPECT_FALSE(outputer.prepare(UINT64_MAX));
}

TEST(MoveAside, RenamesWithTheShellOrFallsBackToMoveFile)
{
    struct Case
    {
        const char* what;
        bool shellFails;
        decltype(platform::Win32Api::MoveFileW) move;
        DWORD result;
        bool moved;
    };
    const Case cases[] = {
        {"shell rename", false, nullptr, 0, true},
        {"MoveFileW after the shell failed", true, nullptr, 0, true},
        {"both fail", true, &failingMove, ERROR_SHARING_VIOLATION, false},
        {"both fail without an error code", true, &failingMoveWithoutError, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        ASSERT_TRUE(writeFile(scratch.file(L"a.dll"), "content"));
        platform::ScopedWin32Override override;
        if (c.shellFails)
            platform::win32().SHFileOperationW = &failingShellOperation;
        if (c.move != nullptr)
            platform::win32().MoveFileW = c.move;
        EXPECT_EQ(moveAside(scratch.file(L"a.dll"), scratch.file(L"a.dll.old")), c.result);
        EXPECT_EQ(pathExists(scratch.file(L"a.dll")), !c.moved);
        EXPECT_EQ(readFile(scratch.file(L"a.dll.old")), c.moved ? "content" : "");
    }
}

// An entry named so that its target has exactly `length` characters below
// `base`: a folder of 100 characters, then a file or folder name.
std::wstring nameOfLength(const std::wstring& base, size_t length)
{
    const size_t rest = length - base.size() - 1 - 100 - 1;
    return std::wstring(100, L'a') + L"\\" + std::wstring(rest, L'b');
}

TEST(CDiskOutputer, ATargetLongerThanWindowsTakesIsRefusedNotCut)
{
    struct Case
    {
        const char* what;
        bool isFolder;
        size_t length;
        bool written;
    };
    const Case cases[] = {
        {"a file whose .old name just fits", false, MAX_PATH - 1 - 4, true},
        {"a file whose .old name would not", false, MAX_PATH - 4, false},
        {"a file of MAX_PATH", false, MAX_PATH, false},
        {"a folder with room for an 8.3 name", true, MAX_PATH - 13, true},
        {"a folder without", true, MAX_PATH - 12, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        CDiskOutputer outputer(scratch.path());
        const std::wstring name = nameOfLength(scratch.path(), c.length);
        ASSERT_EQ((scratch.path() + L"\\" + name).size(), c.length);
        const bool written = c.isFolder ? writeFolderEntry(outputer, name) : writeFileEntry(outputer, name);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(pathExists(scratch.file(name)), c.written);
        if (!c.written)
            EXPECT_TRUE(readTree(scratch.path()).empty()) << "nothing is made for a refused entry";
    }
}

TEST(MoveAside, RefusesANameTooLongForTheShellInsteadOfCuttingIt)
{
    ScratchFolder scratch;
    // 257 characters: with ".old" the shell's buffer would cut it to "<source>.".
    const std::wstring source
        = scratch.file(std::wstring(100, L'a') + L"\\" + std::wstring(257 - scratch.path().size() - 102, L'b'));
    ASSERT_EQ(source.size(), 257u);
    makeTree(source.substr(0, source.rfind(L'\\')));
    ASSERT_TRUE(writeFile(source, "content"));

    EXPECT_EQ(moveAside(source, source + L".old"), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(readFile(source), "content");
    EXPECT_EQ(filesOf(readTree(scratch.path())).size(), 1u) << "no file under a cut name";
}

TEST(CDiskOutputer, AFolderThatCannotBeCreatedLeavesExactlyOneLogLine)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeFile(scratch.file(L"blocker"), "a file where a folder is needed"));
    const std::wstring base = scratch.file(L"blocker\\sub");
    const std::wstring appData = scratch.file(L"appdata");
    ASSERT_TRUE(::CreateDirectoryW(appData.c_str(), nullptr));

    const ChildProcess child(thisProgram(), std::wstring(logChildSwitch) + L" \"" + appData + L"\" \"" + base + L"\"");
    ASSERT_TRUE(child.started());
    const std::optional<DWORD> code = child.waitForExit(60000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << "the entry should have failed";

    const std::string log = readFile(appData + L"\\Tavrenco\\Plovix\\log\\package_tests.log");
    const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})";
    const std::string line = R"( mod:Launcher,file:\.\.\\\.\.\\Source\\installer,)"
                             R"(function:CDiskOutputer::_confirmFilePath,line:225,)"
                             R"(log:SHCreateDirectory fail, path is )"
        + std::regex_replace(wideToUtf8(base), std::regex(R"([\\.])"), R"(\$&)") + R"(, last error is \d+)";
    const std::regex whole(time + R"( mod:KwCore,file:tool\\twlog,function:TwLog::start,line:76,log:Start\.\.\.\r\n)"
                           + time + line + "\r\n" + time + R"( End\.\.\r\n)");
    EXPECT_TRUE(std::regex_match(log, whole)) << log;
}

}  // namespace

int runLogChild(const wchar_t* localAppData, const wchar_t* baseFolder)
{
    // The log is written into the desktop user's profile, or nowhere.
    static const OwnTokenAsDesktopUser desktopUser;
    TwLog::useFolders(L"Tavrenco\\Plovix");
    static const RedirectedLocalAppData redirectedAppData(localAppData);
    CDiskOutputer outputer(baseFolder);
    return writeFileEntry(outputer, L"f.dat") ? 1 : 0;
}
