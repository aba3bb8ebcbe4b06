#include "package/placement_task.h"

#include "package/installation_job.h"
#include "package/installation_report.h"
#include "package/placement.h"
#include "package/staging_directory.h"
#include "tool/twlog.h"

#include <cstdint>

namespace
{

TwLogLine logLine(const char* function, std::int32_t line)
{
    return TwLogLine("Launcher", "package\\placement_task", function, line);
}

// ERROR_SUCCESS once every entry is in and the journal says so.
DWORD switchAll(Placement& placement, InstallationReport& report)
{
    if (const DWORD prepared = placement.prepare(); prepared != ERROR_SUCCESS)
        return prepared;
    const std::uint32_t count = placement.entryCount();
    for (std::uint32_t done = 0; done < count;)
    {
        if (const DWORD error = placement.switchNext(); error != ERROR_SUCCESS)
            return error;
        report.copyProgress(++done, count);
    }
    return placement.finish() ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

} // namespace

void placementTask(const InstallationJob& job)
{
    InstallationReport& report = job.report;
    report.copyStarted();
    const std::wstring staging = job.staging.path();
    Placement placement(job.installDirectory, staging, job.versionFolder, !job.staging.inheritsAccess());
    if (const DWORD error = switchAll(placement, report); error != ERROR_SUCCESS)
    {
        const bool back = placement.undo();
        logLine("placementTask", __LINE__)
            << L"copy failed at " << placement.failedPath() << lastErrorTag << static_cast<std::uint32_t>(error)
            << (back ? L"; what the copy changed is undone" : L"; not all of what the copy changed could be undone");
        // What could not be put back is the journal's to finish in a later run.
        if (!back)
            job.staging.release();
        report.copyFailed();
        return;
    }
    logLine("placementTask", __LINE__) << L"switched into " << job.installDirectory;
    if (!job.staging.remove())
        logLine("placementTask", __LINE__) << L"the staging folder could not all be removed: " << staging;
    if (job.finishingSteps)
        job.finishingSteps();
    report.installComplete();
}
