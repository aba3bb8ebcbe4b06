// The decoding run against packages whose sizes or ends are not what they
// should be, and against headers that the SDK takes and should not. A folder
// of 1 GiB and 1 MiB of zeros, encoded for real, so that only its size is out
// of proportion: a streamed folder has no memory cap, so the guard is the
// staging volume's free space, reported small here through the seam, and the
// run must fail before anything is decoded or written. Nothing in these tests
// writes the gigabyte. Folders whose files all decode and match their CRCs
// but whose packed stream does not end where the folder does, which the SDK's
// whole-folder decoding refuses. And the headers the fuzzer found the SDK
// mishandling (make_packages.py, malformed_headers).
#include "package/cmeminstream.h"
#include "package/extract_archive.h"
#include "package/extraction_task.h"
#include "package/ioutputer.h"
#include "platform/win32_api.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/files.h"
#include "tests/support/trees.h"

#include <gtest/gtest.h>

extern "C" {
#include "7zAlloc.h"
}

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using package::CMemInStream;
using package::extractArchive;
using package::extractFromMemory;
using package::IOutputer;

namespace
{

using namespace reliability;

std::vector<Byte> fixture(const std::wstring& name)
{
    const std::string bytes = testsupport::readFile(testsupport::besideTest(L"fixtures\\" + name));
    return std::vector<Byte>(bytes.begin(), bytes.end());
}

// Counts what it is handed and keeps none of it.
class CountingOutputer final : public IOutputer
{
public:
    bool prepare(std::uint64_t size) override
    {
        prepared = size;
        return true;
    }
    bool openEntry(const std::wstring&, bool) override { return true; }
    bool writeData(const unsigned char*, std::uint32_t size) override
    {
        bytes += size;
        return true;
    }
    bool closeEntry() override
    {
        ++entries;
        return true;
    }
    bool complete() override { return true; }
    void reportProgress(std::uint32_t, std::uint32_t) override {}

    std::uint64_t prepared = 0;
    std::uint64_t bytes = 0;
    int entries = 0;
};

// The SDK's heap allocator, counting the blocks still out.
struct CountingAlloc
{
    ISzAlloc vt{&allocate, &release};
    int outstanding = 0;

    static CountingAlloc& of(ISzAllocPtr p)
    {
        return *const_cast<CountingAlloc*>(reinterpret_cast<const CountingAlloc*>(p));
    }

    static void* allocate(ISzAllocPtr p, size_t size)
    {
        void* block = SzAlloc(p, size);
        of(p).outstanding += block != nullptr ? 1 : 0;
        return block;
    }

    static void release(ISzAllocPtr p, void* block)
    {
        of(p).outstanding -= block != nullptr ? 1 : 0;
        SzFree(p, block);
    }
};

size_t largestBlock = 0;

void* recordingAlloc(ISzAllocPtr, size_t size)
{
    largestBlock = std::max(largestBlock, size);
    return size != 0 ? std::malloc(size) : nullptr;
}

void recordingFree(ISzAllocPtr, void* block)
{
    std::free(block);
}

constexpr ULONGLONG oneGibibyte = ULONGLONG{1} << 30;

BOOL WINAPI oneGibibyteFree(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER totalFree)
{
    available->QuadPart = oneGibibyte;
    if (total != nullptr)
        total->QuadPart = 4 * oneGibibyte;
    if (totalFree != nullptr)
        totalFree->QuadPart = oneGibibyte;
    return TRUE;
}

TEST(DriverLimits, APackageLargerThanTheStagingVolumesFreeSpaceFailsBeforeAnythingIsWritten)
{
    const std::vector<Byte> archive = fixture(L"oversized.7z");
    ASSERT_GT(archive.size(), 0u);
    testsupport::ScratchFolder staging;

    platform::ScopedWin32Override override;
    platform::win32().GetDiskFreeSpaceExW = &oneGibibyteFree;
    EXPECT_FALSE(extractFromMemory(archive.data(), static_cast<std::uint32_t>(archive.size()), staging.path()));
    EXPECT_TRUE(testsupport::filesOf(testsupport::readTree(staging.path())).empty());
}

// What the cap of 1 GiB per block used to refuse now streams through its
// dictionary; only the free space above can stop it.
TEST(DriverLimits, AFolderAboveOneGibibyteStreamsThroughItsDictionary)
{
    const std::vector<Byte> archive = fixture(L"oversized.7z");
    ASSERT_GT(archive.size(), 0u);
    CMemInStream stream(archive.data(), static_cast<std::uint32_t>(archive.size()));
    const ISzAlloc alloc = {recordingAlloc, recordingFree};
    CountingOutputer outputer;
    largestBlock = 0;
    EXPECT_TRUE(extractArchive(&stream.vt, outputer, &alloc, &alloc));
    EXPECT_EQ(outputer.prepared, oneGibibyte + (1u << 20));
    EXPECT_EQ(outputer.bytes, oneGibibyte + (1u << 20));
    EXPECT_EQ(outputer.entries, 1);
    EXPECT_LE(largestBlock, size_t{16} << 20) << "the folder was taken whole";
}

TEST(DriverLimits, AFolderWhoseStreamDoesNotEndWhereTheFolderDoesFailsAndItsLastFileDoesNotCount)
{
    for (const wchar_t* name : {L"no-end.7z", L"trailing.7z"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const std::vector<Byte> archive = fixture(name);
        ASSERT_GT(archive.size(), 0u);
        CMemInStream stream(archive.data(), static_cast<std::uint32_t>(archive.size()));
        CountingOutputer outputer;
        EXPECT_FALSE(extractArchive(&stream.vt, outputer));
        EXPECT_LT(outputer.entries, 2) << "the last file counted though its folder did not end";
    }
}

TEST(DriverLimits, TheProductLikePackageStaysWellInside)
{
    const std::vector<Byte> archive = fixture(L"small.7z");
    ASSERT_GT(archive.size(), 0u);

    CMemInStream stream(archive.data(), static_cast<std::uint32_t>(archive.size()));
    CountingOutputer outputer;
    EXPECT_TRUE(extractArchive(&stream.vt, outputer));
    EXPECT_EQ(outputer.entries, 9);
}

TEST(DriverLimits, HeadersTheSdkMishandlesEndWellAndGiveEveryBlockBack)
{
    const struct
    {
        const wchar_t* fixture;
        bool succeeds;
        int entries;
    } cases[] = {
        // An entry without a name: a damaged package, not a read of the SDK's
        // unset name table.
        {L"malformed-no-names.7z", false, 0},
        // Properties given twice: the later ones count, the earlier ones' blocks
        // still go back.
        {L"malformed-repeated-properties.7z", true, 1},
        // A names property of 0 bytes: refused by the SDK once it has moved its
        // cursor, without reading there.
        {L"malformed-empty-names-property.7z", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.fixture)));
        const std::vector<Byte> archive = fixture(c.fixture);
        ASSERT_GT(archive.size(), 0u);

        CMemInStream stream(archive.data(), static_cast<std::uint32_t>(archive.size()));
        CountingOutputer outputer;
        CountingAlloc mainAlloc;
        CountingAlloc tempAlloc;
        EXPECT_EQ(extractArchive(&stream.vt, outputer, &mainAlloc.vt, &tempAlloc.vt), c.succeeds);
        EXPECT_EQ(outputer.entries, c.entries);
        EXPECT_EQ(mainAlloc.outstanding, 0);
        EXPECT_EQ(tempAlloc.outstanding, 0);
    }
}

}  // namespace
