#include "package/extraction_task.h"

#include "package/cqueuedoutputer.h"
#include "package/extract_archive.h"
#include "package/installation_job.h"
#include "package/installation_report.h"
#include "package/package_record.h"
#include "package/placement.h"
#include "package/placement_task.h"
#include "package/staging_directory.h"
#include "platform/resource.h"
#include "platform/win32_api.h"
#include "resources/resource_ids.h"
#include "tool/desktop_user.h"
#include "tool/twlog.h"
#include "tool/twthread.h"

#include <algorithm>
#include <mutex>
#include <memory>
#include <utility>
#include <vector>

namespace package
{

using tool::desktopUserSid;
using tool::InstallRecord;
using tool::TwLogLine;
using tool::TwThread;

namespace
{

// More lanes than blocks would idle; more than eight gain little and cost
// each its dictionary and two batches.
constexpr unsigned largestLaneCount = 8;

unsigned laneLimit()
{
    SYSTEM_INFO system = {};
    platform::win32().GetSystemInfo(&system);
    return std::max(1u, std::min(static_cast<unsigned>(system.dwNumberOfProcessors), largestLaneCount));
}

// Each lane's disk output behind a writer thread of its own, their progress
// counted together: the entries on disk so far, of all.
class DiskLanes final : public OutputLanes
{
public:
    DiskLanes(std::wstring folder, CDiskOutputer::ProgressSink progress)
        : folder(std::move(folder)), progress(std::move(progress))
    {
    }

    unsigned open(unsigned wanted) override
    {
        while (writers.size() < wanted)
        {
            auto disk = std::make_unique<CDiskOutputer>(folder, [this](std::uint32_t, std::uint32_t total) {
                // Counted and reported together, so the figures only grow.
                const std::lock_guard<std::mutex> guard(progressLock);
                ++written;
                if (progress)
                    progress(written, total);
            });
            auto writer = std::make_unique<CQueuedOutputer>(*disk, true);
            if (!writer->start())
                break;
            disks.push_back(std::move(disk));
            writers.push_back(std::move(writer));
        }
        return static_cast<unsigned>(writers.size());
    }

    IOutputer& lane(unsigned index) override { return *writers[index]; }

    // Decoding and writing run below the normal priority: with a lane and a
    // writer per processor thread, the message thread would otherwise wait
    // for one to give way, and the page would stall.
    void laneStarted(unsigned) override
    {
        platform::win32().SetThreadPriority(platform::win32().GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    }

    // Once every writer has ended.
    std::vector<ProfileFile> profileFiles() const
    {
        std::vector<ProfileFile> files;
        for (const auto& disk : disks)
            files.insert(files.end(), disk->profileFiles().begin(), disk->profileFiles().end());
        return files;
    }

private:
    std::wstring folder;
    CDiskOutputer::ProgressSink progress;
    std::mutex progressLock;
    std::uint32_t written = 0;  // under progressLock
    std::vector<std::unique_ptr<CDiskOutputer>> disks;
    std::vector<std::unique_ptr<CQueuedOutputer>> writers;  // each ends before its disk output
};

bool extractPackage(TwThread& worker, const InstallationJob& job)
{
    // Read where it lies in the mapped executable, never copied.
    const platform::ResourceBytes package = platform::findResource(PLOVIX_PACKAGE_ID, L"BINARY");
    if (package.data == nullptr)
    {
        TwLogLine("Launcher", "package\\extraction_task", "extractPackage", __LINE__) << L"no package in the program";
        return false;
    }
    const std::wstring staging = job.staging.make(job.installDirectory, job.productName);
    TwLogLine("Launcher", "package\\extraction_task", "extractPackage", __LINE__)
        << L"staging folder: " << (staging.empty() ? std::wstring(L"could not be made") : staging)
        << (job.staging.inheritsAccess() ? L"" : L", for administrators alone");
    if (staging.empty())
        return false;
    const std::wstring unpacked = unpackedFolderOf(staging);
    if (!platform::win32().CreateDirectoryW(unpacked.c_str(), nullptr))
        return false;
    InstallationReport& report = job.report;
    const auto progress
        = [&report](std::uint32_t done, std::uint32_t total) { report.extractionProgress(done, total); };
    ExtractedPackage extracted;
    if (!extractFromMemory(package.data, package.size, unpacked, progress, &extracted))
        return false;
    TwLogLine("Launcher", "package\\extraction_task", "extractPackage", __LINE__) << L"package unpacked";
    const InstallRecord placed = packageRecord(extracted.entries, extracted.profileFiles, desktopUserSid());
    worker.post([job, placed] { placementTask(job, placed); });
    return true;
}

}  // namespace

void extractionTask(TwThread& worker, const InstallationJob& job)
{
    job.report.extractionStarted();
    if (!extractPackage(worker, job))
        job.report.packageDamaged();
}

bool extractFromMemory(const Byte* data, std::uint32_t size, const std::wstring& folder,
                       CDiskOutputer::ProgressSink progress, ExtractedPackage* extracted)
{
    DiskLanes lanes(folder, std::move(progress));
    ExtractionFailure failure;
    std::vector<StoredEntry> entries;
    if (extractArchive(data, size, lanes, laneLimit(), &failure, &entries))
    {
        if (extracted != nullptr)
            *extracted = {std::move(entries), lanes.profileFiles()};
        return true;
    }
    TwLogLine line("Launcher", "package\\extraction_task", "extractFromMemory", __LINE__);
    if (failure.result == SZ_OK)
        line << L"the unpacked files could not all be written";
    else
        line << L"package damaged, decoder result " << static_cast<std::uint32_t>(failure.result)
             << (failure.entry.empty() ? std::wstring(L", in the archive's headers")
                                       : L", at the entry [" + failure.entry + L"]");
    return false;
}

}  // namespace package
