// The decoding run over archives 7-Zip made, through an outputer that
// records what it is given, compared with what 7-Zip itself unpacks.
#include "package/cmeminstream.h"
#include "package/extract_archive.h"
#include "package/ioutputer.h"
#include "tests/package/package_test_support.h"
#include "tests/support/files.h"
#include "tests/support/trees.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <numeric>
#include <utility>

using package::CMemInStream;
using package::extractArchive;
using package::ExtractionFailure;
using package::IOutputer;
using package::OutputLanes;

namespace
{

using namespace packagetest;
using namespace testsupport;
using Progress = std::pair<std::uint32_t, std::uint32_t>;

// Keeps what a run hands over: an entry counts once it is closed.
class RecordingOutputer final : public IOutputer
{
public:
    bool prepare(std::uint64_t unpackedSize) override
    {
        prepared.push_back(unpackedSize);
        return acceptPackage;
    }

    bool openEntry(const std::wstring& name, bool isFolder) override
    {
        if (refuseAt == static_cast<int>(names.size()))
            return false;
        misordered += open || (offeredThePackage && prepared.empty()) ? 1 : 0;
        open = true;
        current = name;
        currentIsFolder = isFolder;
        data.clear();
        return true;
    }

    bool writeData(const unsigned char* bytes, std::uint32_t size) override
    {
        if (beforeFirstData)
            std::exchange(beforeFirstData, nullptr)();
        misordered += !open || currentIsFolder ? 1 : 0;
        data.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    }

    bool closeEntry() override
    {
        misordered += open ? 0 : 1;
        open = false;
        std::wstring path = current;
        for (wchar_t& c : path)
            c = c == L'/' ? L'\\' : c;
        names.push_back(current);
        if (currentIsFolder)
            tree[path] = std::nullopt;
        else
            tree[path] = data;
        return true;
    }

    bool complete() override
    {
        ++completions;
        return true;
    }

    void reportProgress(std::uint32_t current, std::uint32_t total) override
    {
        misordered += open ? 1 : 0;
        progress.emplace_back(current, total);
    }

    int refuseAt = -1;
    bool acceptPackage = true;
    bool offeredThePackage = true;          // false for a lane that is never asked prepare()
    std::function<void()> beforeFirstData;  // called once, before the first piece of data
    std::vector<std::uint64_t> prepared;
    std::vector<std::wstring> names;
    Tree tree;
    std::vector<Progress> progress;
    int completions = 0;
    int misordered = 0;

private:
    bool open = false;
    std::wstring current;
    bool currentIsFolder = false;
    std::string data;
};

// Counts what is still taken, remembers the largest block asked for, and can
// refuse the n-th request.
struct CountingAlloc
{
    ISzAlloc vt{&allocate, &release};
    int outstanding = 0;
    int requests = 0;
    int failAt = -1;
    size_t largest = 0;

    static CountingAlloc& of(ISzAllocPtr p)
    {
        return *const_cast<CountingAlloc*>(reinterpret_cast<const CountingAlloc*>(p));
    }

    static void* allocate(ISzAllocPtr p, size_t size)
    {
        CountingAlloc& self = of(p);
        self.largest = std::max(self.largest, size);
        if (size == 0 || self.requests++ == self.failAt)
            return nullptr;
        void* block = std::malloc(size);
        self.outstanding += block != nullptr ? 1 : 0;
        return block;
    }

    static void release(ISzAllocPtr p, void* block)
    {
        if (block == nullptr)
            return;
        --of(p).outstanding;
        std::free(block);
    }
};

bool extractBytes(const std::string& archive, IOutputer& outputer)
{
    CMemInStream stream(reinterpret_cast<const Byte*>(archive.data()), static_cast<std::uint32_t>(archive.size()));
    return extractArchive(&stream.vt, outputer);
}

std::vector<Progress> fullProgress(std::uint32_t count)
{
    std::vector<Progress> expected;
    for (std::uint32_t i = 0; i < count; ++i)
        expected.emplace_back(i, count);
    return expected;
}

// Where each folder's packed data starts and which entry comes first in it,
// read with the SDK itself.
struct FolderLayout
{
    UInt64 packStart = 0;
    UInt64 packSize = 0;
    UInt32 firstEntry = 0;
};

std::vector<FolderLayout> folderLayout(const std::string& archive)
{
    const ISzAlloc alloc = {SzAlloc, SzFree};
    const ISzAlloc temp = {SzAllocTemp, SzFreeTemp};
    CMemInStream stream(reinterpret_cast<const Byte*>(archive.data()), static_cast<std::uint32_t>(archive.size()));
    std::vector<Byte> buffer(1 << 14);
    CLookToRead2 look{};
    LookToRead2_CreateVTable(&look, False);
    look.buf = buffer.data();
    look.bufSize = buffer.size();
    look.realStream = &stream.vt;
    LookToRead2_INIT(&look);
    CrcGenerateTable();
    CSzArEx db;
    SzArEx_Init(&db);
    std::vector<FolderLayout> folders;
    if (SzArEx_Open(&db, &look.vt, &alloc, &temp) == SZ_OK)
    {
        for (UInt32 f = 0; f < db.db.NumFolders; ++f)
        {
            FolderLayout folder;
            const UInt64* positions = db.db.PackPositions;
            const UInt32 firstStream = db.db.FoStartPackStreamIndex[f];
            const UInt32 endStream = db.db.FoStartPackStreamIndex[f + 1];
            folder.packStart = db.dataPos + positions[firstStream];
            folder.packSize = positions[endStream] - positions[firstStream];
            folder.firstEntry = db.FolderToFile[f];
            folders.push_back(folder);
        }
    }
    SzArEx_Free(&db, &alloc);
    return folders;
}

std::uint64_t bytesOf(const Tree& tree)
{
    std::uint64_t total = 0;
    for (const auto& entry : tree)
        total += entry.second ? entry.second->size() : 0;
    return total;
}

const wchar_t* const chainFixtures[] = {
    L"chain-lzma2-x86",   L"chain-lzma-arm64", L"chain-lzma2-arm",   L"chain-lzma2-armt", L"chain-lzma2-ppc",
    L"chain-lzma2-sparc", L"chain-lzma2-ia64", L"chain-lzma2-riscv", L"chain-copy-x86",   L"chain-lzma",
    L"chain-copy",        L"chain-delta",      L"chain-bcj2",
};

TEST(ExtractArchive, HandsOverExactlyWhat7ZipUnpacksInArchiveOrder)
{
    std::vector<std::wstring> names = {L"empty", L"folders", L"empty-file", L"names", L"two-folders", L"bcj2"};
    names.insert(names.end(), std::begin(chainFixtures), std::end(chainFixtures));
    for (const std::wstring& name : names)
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(name));
        const std::string archive = readFile(fixture(name + L".7z"));
        ASSERT_FALSE(archive.empty());
        const Tree expected = readTree(fixture(name + L".expected"));

        RecordingOutputer outputer;
        EXPECT_TRUE(extractBytes(archive, outputer));
        EXPECT_EQ(outputer.tree, expected);
        EXPECT_EQ(outputer.names.size(), expected.size()) << "an entry was handed over twice";
        EXPECT_EQ(outputer.progress, fullProgress(static_cast<std::uint32_t>(expected.size())));
        EXPECT_EQ(outputer.prepared, std::vector<std::uint64_t>{bytesOf(expected)});
        EXPECT_EQ(outputer.completions, 1);
        EXPECT_EQ(outputer.misordered, 0);
    }
}

TEST(ExtractArchive, TheFixturesHaveTheShapesTheTestsNeed)
{
    EXPECT_TRUE(readTree(fixture(L"empty.expected")).empty());
    EXPECT_TRUE(filesOf(readTree(fixture(L"folders.expected"))).empty());
    EXPECT_EQ(readTree(fixture(L"empty-file.expected")), (Tree{{L"empty.txt", std::string()}}));
    EXPECT_EQ(readTree(fixture(L"names.expected")).count(L"目录\\子目录\\一\\二\\三\\四\\五\\六\\文件.txt"), 1u);
    EXPECT_EQ(folderLayout(readFile(fixture(L"two-folders.7z"))).size(), 2u);
    // The program spans several of the decoder's buffers and wraps its 64 KiB dictionary.
    const Tree chain = readTree(fixture(L"chain-lzma2-x86.expected"));
    ASSERT_EQ(chain.count(L"prog.bin"), 1u);
    EXPECT_GT(chain.at(L"prog.bin")->size(), 1u << 19);
    // Both files in one folder, except where 7-Zip makes no solid folder.
    for (const wchar_t* name : chainFixtures)
        EXPECT_EQ(folderLayout(readFile(fixture(std::wstring(name) + L".7z"))).size(),
                  std::wstring(name) == L"chain-copy" ? 2u : 1u)
            << name;
    EXPECT_EQ(folderLayout(readFile(fixture(L"large.7z"))).size(), 1u);
}

TEST(ExtractArchive, ThePackageIsOfferedBeforeAnyEntryAndMayBeRefused)
{
    const std::string archive = readFile(fixture(L"names.7z"));
    RecordingOutputer outputer;
    outputer.acceptPackage = false;
    EXPECT_FALSE(extractBytes(archive, outputer));
    EXPECT_EQ(outputer.prepared, std::vector<std::uint64_t>{bytesOf(readTree(fixture(L"names.expected")))});
    EXPECT_TRUE(outputer.names.empty());
    EXPECT_TRUE(outputer.progress.empty());
    EXPECT_EQ(outputer.completions, 1);
}

// A stream hands on each file before the folder's end: a byte spoilt late in
// a folder costs the file it lies in, whereas a folder decoded whole fails
// before its first file.
TEST(ExtractArchive, ACorruptByteEndsTheRunAtTheFileItSpoilsAndEarlierEntriesStay)
{
    const struct
    {
        const wchar_t* archive;
        size_t entriesBefore;
    } cases[] = {
        {L"large.7z", 2},        // streamed: its first two files are handed on
        {L"chain-delta.7z", 0},  // decoded whole
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.archive)));
        const std::string archive = readFile(fixture(c.archive));
        const std::vector<FolderLayout> folders = folderLayout(archive);
        ASSERT_EQ(folders.size(), 1u);
        RecordingOutputer all;
        ASSERT_TRUE(extractBytes(archive, all));

        std::string damaged = archive;
        damaged[folders[0].packStart + folders[0].packSize - 20] ^= 0x5A;
        RecordingOutputer outputer;
        EXPECT_FALSE(extractBytes(damaged, outputer));
        const std::vector<std::wstring> before(all.names.begin(), all.names.begin() + c.entriesBefore);
        EXPECT_EQ(outputer.names, before);
        for (const std::wstring& name : outputer.names)
            EXPECT_EQ(outputer.tree.at(name), all.tree.at(name)) << "a file was handed on spoilt";
        EXPECT_EQ(outputer.progress.size(), before.size());
        EXPECT_EQ(outputer.completions, 1);
    }
}

// Memory that does not grow with the folder: the largest block a streamed
// folder asks for is its dictionary (1 MiB here), not its 50 MB. A folder
// decoded whole asks for all of it, which shows the measure sees it.
TEST(ExtractArchive, AStreamedFolderNeedsItsDictionaryNotItsSize)
{
    const struct
    {
        const wchar_t* archive;
        bool streamed;
    } cases[] = {{L"large.7z", true}, {L"chain-delta.7z", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.archive)));
        const std::string archive = readFile(fixture(c.archive));
        CMemInStream stream(reinterpret_cast<const Byte*>(archive.data()), static_cast<std::uint32_t>(archive.size()));
        CountingAlloc main;
        CountingAlloc temp;
        RecordingOutputer outputer;
        ASSERT_TRUE(extractArchive(&stream.vt, outputer, &main.vt, &temp.vt));
        const std::uint64_t unpacked = bytesOf(outputer.tree);
        ASSERT_GT(unpacked, 1u << 19);
        const size_t largest = std::max(main.largest, temp.largest);
        if (c.streamed)
        {
            EXPECT_GT(unpacked, 40u << 20);
            EXPECT_LE(largest, 2u << 20);
        }
        else
            EXPECT_GE(largest, unpacked);
    }
}

TEST(ExtractArchive, ArchivesThatCannotBeOpenedHandOverNothing)
{
    const std::string archive = readFile(fixture(L"two-folders.7z"));
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in half", archive.substr(0, archive.size() / 2)},
        {"last byte missing", archive.substr(0, archive.size() - 1)},
        {"shorter than the signature header", archive.substr(0, 20)},
        {"nothing", ""},
        {"not an archive", std::string(200, 'x')},
        {"signature only", archive.substr(0, 6) + std::string(100, '\0')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingOutputer outputer;
        EXPECT_FALSE(extractBytes(c.bytes, outputer));
        EXPECT_TRUE(outputer.prepared.empty());
        EXPECT_TRUE(outputer.names.empty());
        EXPECT_TRUE(outputer.progress.empty());
        EXPECT_EQ(outputer.completions, 1);
    }
}

TEST(ExtractArchive, AnEntryTheOutputerRefusesEndsTheRun)
{
    const std::string archive = readFile(fixture(L"names.7z"));
    RecordingOutputer outputer;
    outputer.refuseAt = 2;
    EXPECT_FALSE(extractBytes(archive, outputer));
    EXPECT_EQ(outputer.names.size(), 2u);
    const std::uint32_t count = static_cast<std::uint32_t>(readTree(fixture(L"names.expected")).size());
    EXPECT_EQ(outputer.progress, (std::vector<Progress>{{0, count}, {1, count}}));
}

TEST(ExtractArchive, UnsafeNamesEndTheRunBeforeAnythingIsWrittenForThem)
{
    for (const wchar_t* name : {L"unsafe-absolute.7z", L"unsafe-parent.7z", L"unsafe-redirected.7z"})
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(name)));
        RecordingOutputer outputer;
        EXPECT_FALSE(extractBytes(readFile(fixture(name)), outputer));
        EXPECT_EQ(outputer.names, std::vector<std::wstring>{L"a.txt"});
        EXPECT_EQ(outputer.progress, (std::vector<Progress>{{0, 2}}));
    }
}

// Every allocation of a run over `archive`, refused in turn: each run fails
// and gives back everything it took, as does every run that ends some other
// way.
void everyBlockIsGivenBack(const std::string& archive)
{
    std::string damaged = archive;
    const std::vector<FolderLayout> folders = folderLayout(archive);
    ASSERT_FALSE(folders.empty());
    damaged[folders.back().packStart + 1] ^= 0x5A;

    auto run = [](const std::string& bytes, CountingAlloc& main, CountingAlloc& temp, int refuseAt) {
        CMemInStream stream(reinterpret_cast<const Byte*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
        RecordingOutputer outputer;
        outputer.refuseAt = refuseAt;
        return extractArchive(&stream.vt, outputer, &main.vt, &temp.vt);
    };

    CountingAlloc main;
    CountingAlloc temp;
    ASSERT_TRUE(run(archive, main, temp, -1));
    EXPECT_EQ(main.outstanding, 0);
    EXPECT_EQ(temp.outstanding, 0);
    const int mainRequests = main.requests;
    const int tempRequests = temp.requests;
    ASSERT_GT(mainRequests, 2);
    ASSERT_GT(tempRequests, 0);

    for (const bool refuseMain : {true, false})
    {
        const int requests = refuseMain ? mainRequests : tempRequests;
        for (int n = 0; n < requests; ++n)
        {
            SCOPED_TRACE(testing::Message() << (refuseMain ? "main" : "temporary") << " request " << n << " refused");
            CountingAlloc mainAlloc;
            CountingAlloc tempAlloc;
            (refuseMain ? mainAlloc : tempAlloc).failAt = n;
            EXPECT_FALSE(run(archive, mainAlloc, tempAlloc, -1));
            EXPECT_EQ(mainAlloc.outstanding, 0);
            EXPECT_EQ(tempAlloc.outstanding, 0);
        }
    }

    const struct
    {
        const char* what;
        std::string bytes;
        int refuseAt;
    } failures[] = {
        {"corrupt last folder", damaged, -1},
        {"outputer refuses the second entry", archive, 1},
        {"truncated", archive.substr(0, archive.size() - 3), -1},
    };
    for (const auto& f : failures)
    {
        CountingAlloc countedMain;
        CountingAlloc countedTemp;
        EXPECT_FALSE(run(f.bytes, countedMain, countedTemp, f.refuseAt)) << f.what;
        EXPECT_EQ(countedMain.outstanding, 0) << f.what;
        EXPECT_EQ(countedTemp.outstanding, 0) << f.what;
    }
}

TEST(ExtractArchive, EveryBlockIsGivenBackOnEveryPath)
{
    // Streamed folders, and one decoded whole.
    for (const wchar_t* name : {L"two-folders.7z", L"chain-delta.7z"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        everyBlockIsGivenBack(readFile(fixture(name)));
    }
}

// ---- the run over several lanes ----

// Lanes of RecordingOutputer; `limit` lanes at most, whatever is asked for.
class RecordingLanes final : public OutputLanes
{
public:
    explicit RecordingLanes(unsigned limit = 64) : limit(limit) {}

    unsigned open(unsigned wanted) override
    {
        asked.push_back(wanted);
        outputers.resize(std::min(wanted, limit));
        for (size_t lane = 0; lane < outputers.size(); ++lane)
        {
            outputers[lane].offeredThePackage = lane == 0;
            outputers[lane].beforeFirstData = beforeFirstData;
        }
        return static_cast<unsigned>(outputers.size());
    }

    IOutputer& lane(unsigned index) override { return outputers.at(index); }

    void laneStarted(unsigned index) override
    {
        std::lock_guard<std::mutex> guard(startedLock);
        started.emplace(index, std::this_thread::get_id());
    }

    std::mutex startedLock;
    std::map<unsigned, std::thread::id> started;  // lane -> the thread it said it started on

    // Every lane's entries, merged.
    Tree tree() const
    {
        Tree all;
        for (const RecordingOutputer& lane : outputers)
            all.insert(lane.tree.begin(), lane.tree.end());
        return all;
    }

    std::vector<std::uint32_t> reported() const
    {
        std::vector<std::uint32_t> indices;
        for (const RecordingOutputer& lane : outputers)
            for (const Progress& figure : lane.progress)
                indices.push_back(figure.first);
        std::sort(indices.begin(), indices.end());
        return indices;
    }

    size_t opened() const
    {
        size_t count = 0;
        for (const RecordingOutputer& lane : outputers)
            count += lane.names.size();
        return count;
    }

    unsigned limit;
    std::function<void()> beforeFirstData;  // handed to each lane
    std::vector<unsigned> asked;
    std::vector<RecordingOutputer> outputers;
};

bool extractLaned(const std::string& archive, RecordingLanes& lanes, unsigned maxLanes,
                  ExtractionFailure* failure = nullptr)
{
    return extractArchive(reinterpret_cast<const Byte*>(archive.data()), archive.size(), lanes, maxLanes, failure);
}

// The folder each entry's data lies in, by the first entry of each folder.
std::uint32_t folderOf(const std::vector<FolderLayout>& folders, std::uint32_t entry)
{
    std::uint32_t folder = 0;
    for (std::uint32_t f = 0; f < folders.size(); ++f)
        if (folders[f].firstEntry <= entry)
            folder = f;
    return folder;
}

TEST(LanedExtraction, HandsOverExactlyWhat7ZipUnpacksOnAnyNumberOfLanes)
{
    std::vector<std::wstring> names
        = {L"blocks", L"empty", L"folders", L"empty-file", L"names", L"two-folders", L"bcj2"};
    names.insert(names.end(), std::begin(chainFixtures), std::end(chainFixtures));
    for (const std::wstring& name : names)
        for (const unsigned lanes : {1u, 2u, 3u, 8u})
        {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(name) << " on " << lanes << " lanes");
            const std::string archive = readFile(fixture(name + L".7z"));
            const Tree expected = readTree(fixture(name + L".expected"));
            const auto count = static_cast<std::uint32_t>(expected.size());

            RecordingLanes recorded;
            EXPECT_TRUE(extractLaned(archive, recorded, lanes));
            EXPECT_EQ(recorded.tree(), expected);
            EXPECT_EQ(recorded.opened(), expected.size()) << "an entry was handed over twice";
            std::vector<std::uint32_t> all(count);
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(recorded.reported(), all);
            const std::vector<FolderLayout> folders = folderLayout(archive);
            ASSERT_EQ(recorded.asked, std::vector<unsigned>{std::max(1u, std::min<unsigned>(lanes, folders.size()))});
            for (size_t lane = 0; lane < recorded.outputers.size(); ++lane)
            {
                const RecordingOutputer& outputer = recorded.outputers[lane];
                EXPECT_EQ(outputer.prepared.size(), lane == 0 ? 1u : 0u) << "only lane 0 is offered the package";
                EXPECT_EQ(outputer.completions, 1);
                EXPECT_EQ(outputer.misordered, 0);
                // A folder's entries in archive order, on the lane that took it.
                std::map<std::uint32_t, std::uint32_t> lastOfFolder;
                for (const Progress& figure : outputer.progress)
                {
                    const std::uint32_t folder = folderOf(folders, figure.first);
                    if (lastOfFolder.count(folder) != 0)
                        EXPECT_LT(lastOfFolder[folder], figure.first);
                    lastOfFolder[folder] = figure.first;
                }
            }
        }
}

// Each lane waits at its first data until all three have some: a lane that
// took no folder, or lanes that took turns instead of running at once,
// would never get there.
TEST(LanedExtraction, TheLanesShareTheFoldersOut)
{
    const std::string archive = readFile(fixture(L"blocks.7z"));
    ASSERT_GE(folderLayout(archive).size(), 6u);
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    bool allMet = true;
    RecordingLanes recorded;
    recorded.beforeFirstData = [&] {
        std::unique_lock<std::mutex> guard(lock);
        ++waiting;
        arrived.notify_all();
        allMet
            = arrived.wait_for(guard, std::chrono::milliseconds(generousWait), [&] { return waiting == 3; }) && allMet;
    };
    ASSERT_TRUE(extractLaned(archive, recorded, 3));
    ASSERT_EQ(recorded.outputers.size(), 3u);
    EXPECT_TRUE(allMet) << "a lane took no folder while the others decoded";
    // Each lane but the first on a thread of its own, told so there.
    ASSERT_EQ(recorded.started.size(), 2u);
    EXPECT_EQ(recorded.started.count(0), 0u);
    EXPECT_NE(recorded.started.at(1), recorded.started.at(2));
    EXPECT_NE(recorded.started.at(1), std::this_thread::get_id());
    EXPECT_EQ(recorded.tree(), readTree(fixture(L"blocks.expected")));

    // Fewer lanes than asked for take every folder between them; none fails the run.
    RecordingLanes one(1);
    EXPECT_TRUE(extractLaned(archive, one, 3));
    EXPECT_EQ(one.tree(), readTree(fixture(L"blocks.expected")));
    RecordingLanes none(0);
    EXPECT_FALSE(extractLaned(archive, none, 3));
    EXPECT_EQ(none.opened(), 0u);
}

// On one thread the entries before an unsafe name are written; here no lane
// takes anything.
TEST(LanedExtraction, EveryNameIsCheckedBeforeAnythingIsWritten)
{
    for (const wchar_t* name : {L"unsafe-absolute.7z", L"unsafe-parent.7z", L"unsafe-redirected.7z", L"same-path.7z"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        RecordingLanes recorded;
        ExtractionFailure failure;
        EXPECT_FALSE(extractLaned(readFile(fixture(name)), recorded, 3, &failure));
        EXPECT_TRUE(recorded.asked.empty()) << "lanes were made";
        EXPECT_EQ(failure.result, SZ_ERROR_ARCHIVE);
        EXPECT_FALSE(failure.entry.empty());
    }
    // The two entries of one path pass on one thread, the later one winning.
    RecordingOutputer alone;
    EXPECT_TRUE(extractBytes(readFile(fixture(L"same-path.7z")), alone));
}

TEST(LanedExtraction, ACorruptFolderFailsTheRunOnEveryLane)
{
    const std::string archive = readFile(fixture(L"blocks.7z"));
    const std::vector<FolderLayout> folders = folderLayout(archive);
    for (const size_t spoilt : {size_t{0}, folders.size() / 2, folders.size() - 1})
    {
        SCOPED_TRACE(testing::Message() << "folder " << spoilt << " spoilt");
        std::string damaged = archive;
        damaged[folders[spoilt].packStart + folders[spoilt].packSize / 2] ^= 0x5A;
        RecordingLanes recorded;
        ExtractionFailure failure;
        EXPECT_FALSE(extractLaned(damaged, recorded, 3, &failure));
        EXPECT_NE(failure.result, SZ_OK);
        EXPECT_FALSE(failure.entry.empty());
        const Tree expected = readTree(fixture(L"blocks.expected"));
        for (const auto& [path, content] : recorded.tree())
            EXPECT_EQ(content, expected.at(path)) << "a file was handed on spoilt";
        for (const RecordingOutputer& lane : recorded.outputers)
            EXPECT_EQ(lane.completions, 1);
    }
}

// Found by the fuzzer: folders and no file, where the SDK maps no folder to
// any entry.
TEST(LanedExtraction, FoldersWithoutFilesLeaveNothingToDecode)
{
    const unsigned char bytes[]
        = {0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0x00, 0x04, 0x7e, 0xaa, 0x3e, 0x6e, 0x1a, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x00, 0x00, 0x2d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0x52, 0x83, 0x51, 0xe8, 0x10, 0x00, 0x00,
           0x00, 0xe8, 0x10, 0x00, 0x00, 0x00, 0xe8, 0x10, 0x00, 0x00, 0x00, 0xe8, 0x10, 0x00, 0x00, 0x00, 0x68, 0x65,
           0x6c, 0x6c, 0x6f, 0x0a, 0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x1a, 0x00, 0x07, 0x0b, 0x01, 0x00, 0x02, 0x01,
           0x00, 0x04, 0x03, 0x03, 0x01, 0x03, 0x01, 0x00, 0x0c, 0x1a, 0x1a, 0x00, 0x08, 0x0a, 0x01, 0xe9, 0x13, 0xba,
           0x48, 0x74, 0x00, 0x01, 0x05, 0xfe, 0x0d, 0x01, 0x80, 0x11, 0x00, 0x00, 0x00};
    const std::string archive(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    RecordingOutputer alone;
    const bool aloneResult = extractBytes(archive, alone);
    RecordingLanes recorded;
    EXPECT_EQ(extractLaned(archive, recorded, 3), aloneResult);
    EXPECT_EQ(recorded.opened(), alone.names.size());
}

}  // namespace
