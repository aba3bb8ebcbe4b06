// The extraction task on a real worker thread, with this program's missing
// package resource or a package served in its place, and one decoding run
// from memory onto disk.
#include "package/extraction_task.h"
#include "package/installation_job.h"
#include "package/placement.h"
#include "package/staging_directory.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/files.h"
#include "tests/support/recorded_events.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/staging_folders.h"
#include "tests/support/trees.h"
#include "tool/twthread.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <optional>
#include <set>

using package::ExtractedPackage;
using package::extractFromMemory;
using package::extractionTask;
using package::InstallationJob;
using package::InstallerEvent;
using package::StagingDirectory;
using package::StoredEntry;
using package::unpackedFolderOf;
using tool::TwThread;

namespace
{

using namespace packagetest;
using namespace testsupport;

// This program's package resource while it lives: `package`.
class ServedPackage
{
public:
    explicit ServedPackage(const std::string& package) : servedPackage(package) {}

private:
    std::string servedPackage;
    const ScopedFake<&platform::Win32Api::FindResourceW> find{[this](HMODULE, LPCWSTR name, LPCWSTR type) {
        const bool isPackage = IS_INTRESOURCE(name) && LOWORD(reinterpret_cast<ULONG_PTR>(name)) == 102
            && !IS_INTRESOURCE(type) && std::wcscmp(type, L"BINARY") == 0;
        return isPackage ? reinterpret_cast<HRSRC>(&servedPackage) : nullptr;
    }};
    const ScopedFake<&platform::Win32Api::LoadResource> load{[this](HMODULE, HRSRC resource) {
        return resource != nullptr ? reinterpret_cast<HGLOBAL>(&servedPackage) : nullptr;
    }};
    const ScopedFake<&platform::Win32Api::SizeofResource> size{
        [this](HMODULE, HRSRC) { return static_cast<DWORD>(servedPackage.size()); }};
    const ScopedFake<&platform::Win32Api::LockResource> lock{
        [this](HGLOBAL) { return static_cast<LPVOID>(servedPackage.data()); }};
};

BOOLEAN WINAPI failingRandom(PVOID, ULONG)
{
    return FALSE;
}

class ExtractionTask : public testing::Test
{
protected:
    void serve(const std::string& package) { served.emplace(package); }

    void TearDown() override { worker.stop(); }

    // Queues the task as the controller does.
    void runTask()
    {
        ASSERT_TRUE(worker.start());
        TwThread* self = &worker;
        const InstallationJob job{L"Plovix", L"0.1.6", directory.path(), staging, recorder};
        ASSERT_TRUE(worker.post([self, job] { extractionTask(*self, job); }));
    }

    // The events up to the final one, once the worker has finished its tasks
    // and nothing more can come.
    std::vector<RecordedEvent> finish()
    {
        recorder.untilFinal();
        worker.stop();
        return recorder.events();
    }

    ScratchFolder directory;
    platform::ScopedWin32Override override;
    std::optional<ServedPackage> served;
    EventRecorder recorder;
    StagingDirectory staging;
    TwThread worker;
};

TEST_F(ExtractionTask, AProgramWithoutThePackageReportsItDamagedAndMakesNoStagingFolder)
{
    runTask();
    EXPECT_EQ(finish(),
              (std::vector<RecordedEvent>{started(InstallerEvent::ExtractionStarted),
                                          started(InstallerEvent::PackageDamaged)}));
    EXPECT_EQ(staging.path(), L"");
    EXPECT_TRUE(readTree(directory.path()).empty());
}

TEST_F(ExtractionTask, ABrokenPackageIsReportedDamagedAndTheCopyNeverRuns)
{
    const std::string archive = readFile(fixture(L"two-folders.7z"));
    ASSERT_FALSE(archive.empty());
    serve(archive.substr(0, archive.size() - 10));
    runTask();
    std::vector<RecordedEvent> expected = extractionSequence(0, 0);
    expected.push_back(started(InstallerEvent::PackageDamaged));
    EXPECT_EQ(finish(), expected);
    const std::wstring path = staging.path();
    EXPECT_EQ(stagingFolders(directory.path()).size(), 1u) << "made inside the installation directory";
    EXPECT_EQ(newStagingFolder(directory.path(), {}), path) << "recorded, for removal at exit";
    EXPECT_TRUE(pathExists(unpackedFolderOf(path)));
    EXPECT_FALSE(::MoveFileW(path.c_str(), (path + L"-moved").c_str())) << "held until then";
}

TEST_F(ExtractionTask, NoStagingFolderMeansADamagedPackageBeforeAnyEntry)
{
    serve(readFile(fixture(L"names.7z")));
    platform::win32().SystemFunction036 = &failingRandom;
    runTask();
    EXPECT_EQ(finish(),
              (std::vector<RecordedEvent>{started(InstallerEvent::ExtractionStarted),
                                          started(InstallerEvent::PackageDamaged)}));
    EXPECT_EQ(staging.path(), L"");
    EXPECT_TRUE(readTree(directory.path()).empty());
}

TEST_F(ExtractionTask, ASuccessfulExtractionIsFollowedByThePlacementOnTheSameWorker)
{
    serve(readFile(fixture(L"names.7z")));
    runTask();
    const Tree expected = readTree(fixture(L"names.expected"));
    size_t topLevel = 0;
    for (const auto& [path, content] : expected)
        topLevel += path.find(L'\\') == std::wstring::npos ? 1 : 0;
    ASSERT_EQ(topLevel, 3u);
    const auto entries = static_cast<std::uint32_t>(expected.size());
    EXPECT_EQ(finish(), installationSequence(entries, static_cast<std::uint32_t>(topLevel)));

    EXPECT_EQ(readTree(directory.path()), expected) << "the staging folder gone, once everything is in";
    EXPECT_EQ(staging.path(), L"");
}

TEST(ExtractFromMemory, WritesEveryEntryBelowTheFolderAndReportsEach)
{
    for (const wchar_t* name : {L"names", L"two-folders", L"folders", L"empty-file"})
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(name)));
        ScratchFolder target;
        const std::string archive = readFile(fixture(std::wstring(name) + L".7z"));
        const Tree expected = readTree(fixture(std::wstring(name) + L".expected"));

        EventRecorder recorder;
        EXPECT_TRUE(extractFromMemory(
            reinterpret_cast<const Byte*>(archive.data()), static_cast<std::uint32_t>(archive.size()), target.path(),
            [&recorder](std::uint32_t done, std::uint32_t total) { recorder.extractionProgress(done, total); }));
        const auto count = static_cast<std::uint32_t>(expected.size());
        std::vector<RecordedEvent> reports = extractionSequence(count, count);
        reports.erase(reports.begin());
        EXPECT_EQ(recorder.untilCount(count), reports);
        EXPECT_EQ(readTree(target.path()), expected);
    }
}

// One lane a processor thread, at most eight; every thread of the decoding
// but the caller's (the other lanes and every lane's writer) below the
// normal priority, so that the message thread never waits for them.
TEST(ExtractFromMemory, DecodesOnALaneAProcessorThreadAllBelowTheNormalPriority)
{
    const std::string archive = readFile(fixture(L"blocks.7z"));
    const Tree expected = readTree(fixture(L"blocks.expected"));
    for (const DWORD processors : {1u, 3u, 16u})
    {
        SCOPED_TRACE(testing::Message() << processors << " processor threads");
        std::mutex lock;
        std::set<DWORD> lowered;
        int others = 0;
        ScopedFake<&platform::Win32Api::GetSystemInfo> system([&](LPSYSTEM_INFO info) {
            ::GetSystemInfo(info);
            info->dwNumberOfProcessors = processors;
        });
        ScopedFake<&platform::Win32Api::SetThreadPriority> priority([&](HANDLE thread, int level) {
            const std::lock_guard<std::mutex> guard(lock);
            if (thread == ::GetCurrentThread() && level == THREAD_PRIORITY_BELOW_NORMAL)
                lowered.insert(::GetCurrentThreadId());
            else
                ++others;
            return TRUE;
        });
        ScratchFolder target;
        EXPECT_TRUE(extractFromMemory(reinterpret_cast<const Byte*>(archive.data()),
                                      static_cast<std::uint32_t>(archive.size()), target.path()));
        EXPECT_EQ(readTree(target.path()), expected);
        const size_t lanes = std::min<size_t>(processors, 8);
        EXPECT_EQ(lowered.size(), lanes + (lanes - 1)) << "every lane's writer, and every lane but the caller";
        EXPECT_EQ(lowered.count(::GetCurrentThreadId()), 0u);
        EXPECT_EQ(others, 0);
    }
}

// What the run says it stored is what lies on disk: every entry by name,
// each file with its size and the CRC-32 of its bytes, whichever way its
// folder was decoded (streamed, or whole by the SDK for BCJ2).
TEST(ExtractFromMemory, SaysWhatItStoredWithEachFilesSizeAndCrc)
{
    for (const wchar_t* name : {L"names", L"folders", L"empty-file", L"bcj2", L"blocks"})
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(name)));
        ScratchFolder target;
        const std::string archive = readFile(fixture(std::wstring(name) + L".7z"));
        ExtractedPackage extracted;
        ASSERT_TRUE(extractFromMemory(reinterpret_cast<const Byte*>(archive.data()),
                                      static_cast<std::uint32_t>(archive.size()), target.path(), {}, &extracted));
        const Tree onDisk = readTree(target.path());
        Tree said;
        for (const StoredEntry& entry : extracted.entries)
        {
            std::wstring path = entry.name;
            std::replace(path.begin(), path.end(), L'/', L'\\');
            const auto found = onDisk.find(path);
            ASSERT_NE(found, onDisk.end()) << testing::PrintToString(path);
            EXPECT_EQ(entry.isFolder, !found->second.has_value());
            if (!found->second)
                continue;
            const std::string& bytes = *found->second;
            EXPECT_EQ(entry.size, bytes.size());
            EXPECT_EQ(entry.crc,
                      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())))
                << testing::PrintToString(path);
            said.emplace(path, found->second);
        }
        EXPECT_EQ(filesOf(said), filesOf(onDisk)) << "every file said";
        EXPECT_TRUE(extracted.profileFiles.empty());
    }
}

}  // namespace
