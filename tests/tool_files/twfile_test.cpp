#include "tool/twfile.h"

#include "file_test_support.h"
#include "platform/win32_api.h"
#include "tests/support/files.h"
#include "tests/support/scoped_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using tool::TwFile;

namespace
{

constexpr unsigned r = TwFile::openRead;
constexpr unsigned w = TwFile::openWrite;
constexpr unsigned a = TwFile::openAppend;
constexpr unsigned t = TwFile::openTruncate;

struct OpenCase
{
    const char* name;
    bool existing;  // the file starts as "0123456789", else it is missing
    unsigned mode;
    bool opens;
    std::uint64_t written;  // by a write of "AB" after opening
    const char* content;    // afterwards; nullptr: the file does not exist
};

TEST(TwFileOpen, ModeBitsChooseAccessCreationAndPosition)
{
    const std::vector<OpenCase> cases = {
        {"read write append creates a missing file", false, r | w | a, true, 2, "AB"},
        {"read write append lands at the end", true, r | w | a, true, 2, "0123456789AB"},
        {"read write starts at the beginning", true, r | w, true, 2, "AB23456789"},
        {"truncate empties the file", true, r | w | t, true, 2, "AB"},
        {"truncate then append", true, r | w | a | t, true, 2, "AB"},
        {"write alone creates a missing file", false, w, true, 2, "AB"},
        {"read needs an existing file", false, r, false, TwFile::failed, nullptr},
        {"read append needs an existing file", false, r | a, false, TwFile::failed, nullptr},
        {"read only cannot write", true, r, true, TwFile::failed, "0123456789"},
    };
    for (const OpenCase& c : cases)
    {
        testsupport::ScratchFolder scratch;
        const std::wstring path = scratch.file(L"file.log");
        if (c.existing)
            testsupport::writeFile(path, "0123456789");

        TwFile file(path);
        EXPECT_EQ(file.open(c.mode), c.opens) << c.name;
        EXPECT_EQ(file.write("AB", 2), c.written) << c.name;
        file.close();

        if (c.content == nullptr)
            EXPECT_FALSE(testsupport::pathExists(path)) << c.name;
        else
            EXPECT_EQ(testsupport::readFile(path), c.content) << c.name;
    }
}

TEST(TwFileOpen, FailsForAnEmptyPathOrAMissingFolder)
{
    testsupport::ScratchFolder scratch;
    TwFile unnamed(L"");
    EXPECT_FALSE(unnamed.open(r | w));
    TwFile nowhere(scratch.file(L"missing\\file.log"));
    EXPECT_FALSE(nowhere.open(r | w | a));
    EXPECT_EQ(nowhere.write("AB", 2), TwFile::failed);
    EXPECT_FALSE(testsupport::pathExists(scratch.file(L"missing")));
}

BOOL WINAPI describedAsALink(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL described = ::GetFileInformationByHandle(file, info);
    info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return described;
}

// The log may be an administrator's file: a link there is opened as itself,
// and then refused. Wine follows a host link to a file and shows it as none,
// so the link is what the seam says the opened file is.
TEST(TwFileOpen, OpensALinkAsItselfAndRefusesIt)
{
    testsupport::ScratchFolder scratch;
    platform::ScopedWin32Override override;
    DWORD openedWithFlags = 0;
    const testsupport::ScopedFake<&platform::Win32Api::CreateFileW> recordingCreateFile(
        [&](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
            HANDLE templateFile) {
            openedWithFlags = flags;
            return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
        });
    TwFile plain(scratch.file(L"plain.log"));
    EXPECT_TRUE(plain.open(r | w | a));
    EXPECT_NE(openedWithFlags & FILE_FLAG_OPEN_REPARSE_POINT, 0u);
    plain.close();

    platform::win32().GetFileInformationByHandle = &describedAsALink;
    ASSERT_TRUE(testsupport::writeFile(scratch.file(L"link.log"), "untouched"));
    TwFile link(scratch.file(L"link.log"));
    EXPECT_FALSE(link.open(r | w | a));
    EXPECT_EQ(link.write("AB", 2), TwFile::failed);
    EXPECT_EQ(testsupport::readFile(scratch.file(L"link.log")), "untouched");
}

// A second name may be any file of the volume that someone linked in.
TEST(TwFileOpen, RefusesAFileWithASecondName)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"linked.log");
    ASSERT_TRUE(testsupport::writeFile(path, "untouched"));
    ASSERT_TRUE(::CreateHardLinkW(scratch.file(L"second name.txt").c_str(), path.c_str(), nullptr));
    TwFile file(path);
    EXPECT_FALSE(file.open(r | w | a));
    EXPECT_EQ(file.write("AB", 2), TwFile::failed);
    EXPECT_EQ(testsupport::readFile(path), "untouched");
}

TEST(TwFileOpen, TellsAFileThatWasThereFromOneItMade)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"made.log");
    TwFile file(path);
    ASSERT_TRUE(file.open(r | w));
    EXPECT_FALSE(file.existed());
    file.close();
    ASSERT_TRUE(file.open(r | w));
    EXPECT_TRUE(file.existed());
    file.close();
    ASSERT_TRUE(file.open(r));
    EXPECT_TRUE(file.existed());
}

TEST(TwFileRead, ReadsFromThePositionAndSeeksToTheEnd)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"read.log");
    ASSERT_TRUE(testsupport::writeFile(path, "0123456789"));
    TwFile file(path);
    char head[4] = {};
    EXPECT_EQ(file.read(head, 4), TwFile::failed) << "read while closed";
    ASSERT_TRUE(file.open(r | w));
    EXPECT_EQ(file.read(head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), "0123");
    ASSERT_TRUE(file.seekToEnd());
    EXPECT_EQ(file.read(head, 4), 0u) << "past the end";
    EXPECT_EQ(file.write("AB", 2), 2u);
    file.close();
    EXPECT_EQ(testsupport::readFile(path), "0123456789AB");
}

TEST(TwFileOpen, SharesReadingAndWritingWithOtherOpeners)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"shared.log");
    TwFile first(path);
    TwFile second(path);
    ASSERT_TRUE(first.open(r | w | a));
    ASSERT_TRUE(second.open(r | w | a));
    EXPECT_EQ(first.write("one,", 4), 4u);
    EXPECT_EQ(second.write("two", 3), 3u);  // positioned at 0 when it opened
    first.close();
    second.close();
    EXPECT_EQ(testsupport::readFile(path), "two,");
}

TEST(TwFileSize, ComesFromTheFileSystemOpenOrNot)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"size.log");
    TwFile file(path);
    EXPECT_EQ(file.size(), TwFile::failed);

    testsupport::writeFile(path, "0123456789");
    EXPECT_EQ(file.size(), 10u);
    ASSERT_TRUE(file.open(r | w | a));
    file.write("abc", 3);
    EXPECT_EQ(file.size(), 13u);
    file.close();
    EXPECT_EQ(file.size(), 13u);

    // Beyond 4 GiB the high part counts (the file is sparse: moving its end writes nothing).
    const std::uint64_t large = 0x100000005ULL;
    ASSERT_TRUE(makeFileOfSize(path, large));
    EXPECT_EQ(file.size(), large);
}

struct ResizeCase
{
    const char* name;
    std::uint64_t length;
    std::uint64_t sizeAfterWrite;  // after a write of "ab" that follows the resize
    std::uint64_t writtenAt;       // where that write landed
};

TEST(TwFileResize, SetsTheLengthAndKeepsThePositionInside)
{
    const std::vector<ResizeCase> cases = {
        {"empty, position 100 falls back to 0", 0, 2, 0},
        {"shorter, position falls back to the end", 10, 12, 10},
        {"same length, position stays", 100, 102, 100},
        {"longer, position stays", 200, 200, 100},
    };
    for (const ResizeCase& c : cases)
    {
        testsupport::ScratchFolder scratch;
        const std::wstring path = scratch.file(L"resize.log");
        TwFile file(path);
        ASSERT_TRUE(file.open(r | w));
        ASSERT_EQ(file.write(std::string(100, 'x').data(), 100), 100u);

        EXPECT_TRUE(file.resize(c.length)) << c.name;
        EXPECT_EQ(file.size(), c.length) << c.name;
        file.write("ab", 2);
        file.close();

        const std::string content = testsupport::readFile(path);
        ASSERT_EQ(content.size(), c.sizeAfterWrite) << c.name;
        EXPECT_EQ(content.substr(c.writtenAt, 2), "ab") << c.name;
    }
}

BOOL WINAPI refusingSetEndOfFile(HANDLE)
{
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

TEST(TwFileResize, FailsClosedOrRefusedAndKeepsThePosition)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"refused.log");
    TwFile file(path);
    EXPECT_FALSE(file.resize(0));

    ASSERT_TRUE(file.open(r | w));
    file.write("0123456789", 10);
    {
        platform::ScopedWin32Override override;
        platform::win32().SetEndOfFile = &refusingSetEndOfFile;
        EXPECT_FALSE(file.resize(4));
    }
    file.write("ab", 2);
    file.close();
    EXPECT_EQ(testsupport::readFile(path), "0123456789ab");
}

TEST(TwFileWrite, WritesRealBytes)
{
    testsupport::ScratchFolder scratch;
    const std::wstring path = scratch.file(L"write.log");
    TwFile file(path);
    EXPECT_EQ(file.write("closed", 6), TwFile::failed);
    ASSERT_TRUE(file.open(r | w | a));
    EXPECT_EQ(file.write("", 0), 0u);
    EXPECT_EQ(file.size(), 0u);
    const std::string text = "\xe4\xb8\xad\r\n\0x";
    EXPECT_EQ(file.write(text.data(), text.size()), text.size());
    file.close();
    EXPECT_EQ(testsupport::readFile(path), text);
}

// The fake WriteFile follows a script, one step per call: how many bytes to
// accept, or -1 to fail. Without a step left it accepts everything.
struct ScriptedWrites
{
    std::deque<long long> writeScript;
    std::vector<DWORD> requestedSizes;
    std::string acceptedBytes;

    BOOL write(LPCVOID data, DWORD size, LPDWORD written);
};

BOOL ScriptedWrites::write(LPCVOID data, DWORD size, LPDWORD written)
{
    requestedSizes.push_back(size);
    long long step = size;
    if (!writeScript.empty())
    {
        step = writeScript.front();
        writeScript.pop_front();
    }
    if (step < 0)
    {
        *written = 0;
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    *written = static_cast<DWORD>(std::min<long long>(step, size));
    acceptedBytes.append(static_cast<const char*>(data), *written);
    return TRUE;
}

struct WriteCase
{
    const char* name;
    std::uint64_t count;
    std::deque<long long> script;
    std::uint64_t result;
    std::vector<DWORD> requests;
};

TEST(TwFileWrite, ChunksAndStopsEarlyAsWriteFileReports)
{
    constexpr DWORD chunk = 0x2000000;
    const std::vector<WriteCase> cases = {
        {"over 32 MiB goes in two calls", chunk + 10ULL, {}, chunk + 10ULL, {chunk, 10}},
        {"failure after the first chunk keeps its count", chunk + 10ULL, {chunk, -1}, chunk, {chunk, 10}},
        {"failure before any byte", 10, {-1}, TwFile::failed, {10}},
        {"failure after a short write", 10, {4, -1}, 4, {10, 6}},
        {"short writes continue from where they stopped", 10, {3, 3, 3}, 10, {10, 7, 4, 1}},
        {"a call writing nothing ends the write", 10, {4, 0}, 4, {10, 6}},
        {"nothing written at all", 10, {0}, 0, {10}},
    };

    testsupport::ScratchFolder scratch;
    TwFile file(scratch.file(L"scripted.log"));
    ASSERT_TRUE(file.open(r | w));
    std::string data(chunk + 10ULL, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);

    for (const WriteCase& c : cases)
    {
        ScriptedWrites scripted{c.script};
        const testsupport::ScopedFake<&platform::Win32Api::WriteFile> scriptedWriteFile(
            [&](HANDLE, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED) {
                return scripted.write(bytes, size, written);
            });

        EXPECT_EQ(file.write(data.data(), c.count), c.result) << c.name;
        EXPECT_EQ(scripted.requestedSizes, c.requests) << c.name;
        EXPECT_TRUE(scripted.acceptedBytes == data.substr(0, scripted.acceptedBytes.size()))
            << c.name << ": bytes out of order";
    }
}

}  // namespace
