#include "package/extraction_task.h"

#include "package/cmeminstream.h"
#include "package/cqueuedoutputer.h"
#include "package/extract_archive.h"
#include "package/installation_job.h"
#include "package/installation_report.h"
#include "package/placement.h"
#include "package/placement_task.h"
#include "package/staging_directory.h"
#include "platform/resource.h"
#include "platform/win32_api.h"
#include "resources/resource_ids.h"
#include "tool/twlog.h"
#include "tool/twthread.h"

#include <utility>

namespace
{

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
    const auto progress = [&report](std::uint32_t done, std::uint32_t total) {
        report.extractionProgress(done, total);
    };
    if (!extractFromMemory(package.data, package.size, unpacked, progress))
        return false;
    TwLogLine("Launcher", "package\\extraction_task", "extractPackage", __LINE__) << L"package unpacked";
    worker.post([job] { placementTask(job); });
    return true;
}

} // namespace

void extractionTask(TwThread& worker, const InstallationJob& job)
{
    job.report.extractionStarted();
    if (!extractPackage(worker, job))
        job.report.packageDamaged();
}

bool extractFromMemory(const Byte* data, std::uint32_t size, const std::wstring& folder,
                       CDiskOutputer::ProgressSink progress)
{
    CMemInStream stream(data, size);
    CDiskOutputer disk(folder, std::move(progress));
    CQueuedOutputer writer(disk);
    ExtractionFailure failure;
    if (writer.start() && extractArchive(&stream.vt, writer, &failure))
        return true;
    TwLogLine line("Launcher", "package\\extraction_task", "extractFromMemory", __LINE__);
    if (failure.result == SZ_OK)
        line << L"the unpacked files could not all be written";
    else
        line << L"package damaged, decoder result " << static_cast<std::uint32_t>(failure.result)
             << (failure.entry.empty() ? std::wstring(L", in the archive's headers")
                                       : L", at the entry [" + failure.entry + L"]");
    return false;
}
