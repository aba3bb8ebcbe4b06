// The staging folder: where it is made (SystemTemp, else Program Files, never
// the user's TEMP), its name, that it is always new, its protection, the hold
// that keeps it in place from creation until removal, and its removal.
#include "package/staging_directory.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace
{

using namespace packagetest;
using namespace testsupport;

std::wstring windowsFolder;
std::wstring programFilesFolder;

UINT WINAPI scratchWindows(LPWSTR buffer, UINT length)
{
    if (length <= windowsFolder.size())
        return static_cast<UINT>(windowsFolder.size() + 1);
    std::wcscpy(buffer, windowsFolder.c_str());
    return static_cast<UINT>(windowsFolder.size());
}

BOOL WINAPI scratchProgramFiles(HWND window, LPWSTR path, int csidl, BOOL create)
{
    if ((csidl & 0xFF) != CSIDL_PROGRAM_FILES)
        return ::SHGetSpecialFolderPathW(window, path, csidl, create);
    std::wcscpy(path, programFilesFolder.c_str());
    return TRUE;
}

// Each call hands out the next 16 bytes, all of value n.
std::deque<unsigned char> randomFills;

BOOLEAN WINAPI scriptedRandom(PVOID buffer, ULONG length)
{
    if (randomFills.empty())
        return FALSE;
    std::memset(buffer, randomFills.front(), length);
    randomFills.pop_front();
    return TRUE;
}

BOOLEAN WINAPI failingRandom(PVOID, ULONG)
{
    return FALSE;
}

struct CreatedFolder
{
    std::wstring path;
    std::wstring dacl;
};
std::vector<CreatedFolder> createdFolders;
std::wstring refusingFolder;  // CreateDirectoryW is denied below it

BOOL WINAPI recordingCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    CreatedFolder created{path, L""};
    LPWSTR text = nullptr;
    if (attributes != nullptr &&
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text, nullptr))
    {
        created.dacl = text;
        ::LocalFree(text);
    }
    createdFolders.push_back(created);
    if (!refusingFolder.empty() && created.path.rfind(refusingFolder + L"\\", 0) == 0)
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::CreateDirectoryW(path, attributes);
}

struct OpenedFile
{
    std::wstring path;
    DWORD access;
    DWORD share;
    DWORD flags;
};
std::vector<OpenedFile> openedFiles;

HANDLE WINAPI recordingCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    openedFiles.push_back({name, access, share, flags});
    return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

constexpr wchar_t stagingDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

class StagingDirectory : public testing::Test
{
protected:
    void SetUp() override
    {
        windowsFolder = scratch.file(L"Windows");
        programFilesFolder = scratch.file(L"Program Files");
        makeTree(windowsFolder);
        makeTree(programFilesFolder);
        platform::win32().GetSystemWindowsDirectoryW = &scratchWindows;
        platform::win32().SHGetSpecialFolderPathW = &scratchProgramFiles;
        platform::win32().CreateDirectoryW = &recordingCreateDirectory;
        platform::win32().CreateFileW = &recordingCreateFile;
        createdFolders.clear();
        openedFiles.clear();
        refusingFolder.clear();
    }

    // Made fresh by a new object each time, the last one's folder removed.
    std::wstring make()
    {
        staging = std::make_unique<::StagingDirectory>();
        return staging->make(L"Plovix");
    }

    void remove() { staging.reset(); }

    std::wstring systemTemp() const { return windowsFolder + L"\\SystemTemp"; }

    ScratchFolder scratch;
    platform::ScopedWin32Override override;
    const platform::Win32Api real = platform::win32();
    std::unique_ptr<::StagingDirectory> staging;
};

TEST_F(StagingDirectory, IsMadeInSystemTempWhereItTakesOneElseInProgramFiles)
{
    struct Case
    {
        const char* what;
        bool hasSystemTemp;
        bool systemTempRefuses;
        bool inSystemTemp;
    };
    const Case cases[] = {
        {"SystemTemp exists", true, false, true},
        {"no SystemTemp (Wine, older systems)", false, false, false},
        {"SystemTemp lets only SYSTEM create", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        remove();
        removeTree(systemTemp());
        if (c.hasSystemTemp)
            makeTree(systemTemp());
        refusingFolder = c.systemTempRefuses ? systemTemp() : L"";
        createdFolders.clear();
        openedFiles.clear();

        const std::wstring path = make();
        const std::wstring base = c.inSystemTemp ? systemTemp() : programFilesFolder;
        ASSERT_EQ(path.rfind(base + L"\\Install-Plovix-", 0), 0u) << testing::PrintToString(path);
        EXPECT_TRUE(pathExists(path));

        // Made as new, protected, and held as itself without delete sharing.
        ASSERT_FALSE(createdFolders.empty());
        EXPECT_EQ(createdFolders.back().path, path);
        EXPECT_EQ(createdFolders.back().dacl, stagingDacl);
        ASSERT_FALSE(openedFiles.empty());
        const OpenedFile& hold = openedFiles.back();
        EXPECT_EQ(hold.path, path);
        EXPECT_EQ(hold.share & FILE_SHARE_DELETE, 0u);
        EXPECT_NE(hold.access & FILE_LIST_DIRECTORY, 0u) << "with attribute access alone, sharing restricts no one";
        EXPECT_EQ(hold.flags & (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT),
                  static_cast<DWORD>(FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    }
}

TEST_F(StagingDirectory, TheUsersTempPlaysNoPart)
{
    ScratchFolder userTemp;
    ScopedEnvironmentVariable temp(L"TEMP", userTemp.path().c_str());
    ScopedEnvironmentVariable tmp(L"TMP", userTemp.path().c_str());
    const std::wstring path = make();
    EXPECT_EQ(path.rfind(programFilesFolder + L"\\", 0), 0u) << testing::PrintToString(path);
    EXPECT_TRUE(readTree(userTemp.path()).empty());
}

TEST_F(StagingDirectory, IsNamedWith128BitsOfTheSystemsRandomSource)
{
    platform::win32().SystemFunction036 = &scriptedRandom;
    randomFills = {0x00, 0x7f, 0xa5};
    for (const wchar_t* digits : {L"00", L"7f", L"a5"})
    {
        std::wstring expected = programFilesFolder + L"\\Install-Plovix-";
        for (int i = 0; i < 16; ++i)
            expected += digits;
        EXPECT_EQ(make(), expected);
    }

    platform::win32().SystemFunction036 = real.SystemFunction036;
    std::set<std::wstring> names;
    for (int i = 0; i < 8; ++i)
    {
        ::StagingDirectory each;
        const std::wstring path = each.make(L"Plovix");
        each.remove();
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 8u) << "the real source draws a new name each time";
    EXPECT_EQ(names.count(L""), 0u);
}

TEST_F(StagingDirectory, AnExistingNameIsNeverReused)
{
    platform::win32().SystemFunction036 = &scriptedRandom;
    const std::wstring prepared = programFilesFolder + L"\\Install-Plovix-01010101010101010101010101010101";
    makeTree(prepared);
    ASSERT_TRUE(writeFile(prepared + L"\\planted.dll", "someone else's"));
    ASSERT_TRUE(writeFile(programFilesFolder + L"\\Install-Plovix-02020202020202020202020202020202", "in the way"));

    randomFills = {1, 1, 2, 3};
    EXPECT_EQ(make(), programFilesFolder + L"\\Install-Plovix-03030303030303030303030303030303");
    EXPECT_TRUE(randomFills.empty());
    EXPECT_EQ(readFile(prepared + L"\\planted.dll"), "someone else's");
}

TEST_F(StagingDirectory, NoFolderWhenNoneCanBeMadeFreshly)
{
    platform::win32().SystemFunction036 = &scriptedRandom;
    makeTree(programFilesFolder + L"\\Install-Plovix-01010101010101010101010101010101");
    randomFills = std::deque<unsigned char>(100, 1);
    EXPECT_EQ(make(), L"") << "every draw names the prepared folder";
    EXPECT_FALSE(randomFills.empty()) << "the draws are bounded";

    platform::win32().SystemFunction036 = &failingRandom;
    EXPECT_EQ(make(), L"") << "no predictable fallback";

    platform::win32().SystemFunction036 = real.SystemFunction036;
    refusingFolder = programFilesFolder;
    EXPECT_EQ(make(), L"") << "Program Files refuses and there is no SystemTemp";
}

TEST_F(StagingDirectory, NoBaseWithALinkOnItsWay)
{
    // Host links stand in for junctions, which Wine cannot make.
    makeTree(scratch.file(L"elsewhere\\SystemTemp"));
    removeTree(windowsFolder);
    const HostSymlink windowsLink(scratch.path(), L"Windows", L"elsewhere");
    ASSERT_TRUE(windowsLink.made());
    EXPECT_EQ(make().rfind(programFilesFolder + L"\\", 0), 0u) << "SystemTemp reached through a link is passed over";

    remove();
    removeTree(programFilesFolder);
    const HostSymlink programFilesLink(scratch.path(), L"Program Files", L"elsewhere");
    ASSERT_TRUE(programFilesLink.made());
    EXPECT_EQ(make(), L"");
    EXPECT_TRUE(readTree(scratch.file(L"elsewhere")) == Tree({{L"SystemTemp", std::nullopt}}))
        << "nothing was made through a link";
}

TEST_F(StagingDirectory, IsHeldAgainstRenamingAndDeletingUntilRemoved)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    EXPECT_FALSE(::RemoveDirectoryW(path.c_str()));
    ASSERT_TRUE(writeFile(path + L"\\inside.txt", "written while held"));
    EXPECT_FALSE(::MoveFileW(path.c_str(), (path + L"-moved").c_str()));
    EXPECT_TRUE(pathExists(path + L"\\inside.txt"));

    staging->remove();
    EXPECT_FALSE(pathExists(path));
    staging->remove();
    EXPECT_EQ(staging->path(), L"") << "removed once";
}

TEST_F(StagingDirectory, RemovalDeletesTheWholeTreeAndNothingBeside)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    makeTree(path + L"\\0.1.6\\x64\\empty");
    ASSERT_TRUE(writeFile(path + L"\\0.1.6\\x64\\a.dll", "library"));
    ASSERT_TRUE(writeFile(path + L"\\0.1.6\\说明.txt", "text"));
    ASSERT_TRUE(writeFile(path + L"\\pvlauncher.exe", "launcher"));
    ASSERT_TRUE(writeFile(programFilesFolder + L"\\beside.txt", "not staged"));

    remove();
    EXPECT_FALSE(pathExists(path)) << "removed when the object goes";
    EXPECT_EQ(readFile(programFilesFolder + L"\\beside.txt"), "not staged");
}

TEST_F(StagingDirectory, RemovalFollowsNoLink)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    makeTree(scratch.file(L"canary"));
    ASSERT_TRUE(writeFile(scratch.file(L"canary\\target.dll"), "what the link points at"));
    makeTree(path + L"\\sub");
    ASSERT_TRUE(writeFile(path + L"\\sub\\own.txt", "staged"));
    const HostSymlink link(path + L"\\sub", L"link", L"../../../canary");
    ASSERT_TRUE(link.made());

    staging->remove();
    EXPECT_EQ(readFile(scratch.file(L"canary\\target.dll")), "what the link points at");
    EXPECT_FALSE(pathExists(path + L"\\sub\\own.txt"));
}

TEST_F(StagingDirectory, RemovalTakesOnlyTheFolderThisObjectMade)
{
    const std::wstring path = make();
    ASSERT_NE(path, L"");
    {
        ::StagingDirectory unused;
        unused.remove();
    }
    ::StagingDirectory other;
    const std::wstring otherPath = other.make(L"Plovix");
    ASSERT_NE(otherPath, L"");
    ASSERT_NE(otherPath, path);
    ASSERT_TRUE(writeFile(otherPath + L"\\a.txt", "another run's"));

    staging->remove();
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(readFile(otherPath + L"\\a.txt"), "another run's") << "and the other is still held";
    EXPECT_FALSE(::MoveFileW(otherPath.c_str(), (otherPath + L"-moved").c_str()));
}

} // namespace
