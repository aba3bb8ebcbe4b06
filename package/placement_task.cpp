#include "package/placement_task.h"

#include "package/installation_job.h"
#include "package/installation_report.h"
#include "package/placement.h"
#include "package/staging_directory.h"
#include "tool/twlog.h"

#include <cstdint>

namespace package
{

using tool::InstallRecord;
using tool::installRecordName;
using tool::lastErrorTag;
using tool::TwLogLine;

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

// What a placement that did not finish leaves behind: put back, or, where
// that fails, its staging folder let go with the journal for a later run.
// Also when an exception ends the task midway: the worker then reports the
// copy failed, and the staging folder must not go with what it kept aside.
class UnfinishedPlacement
{
public:
    UnfinishedPlacement(Placement& placement, StagingDirectory& staging) : placement(placement), staging(staging) {}
    ~UnfinishedPlacement()
    {
        if (settled)
            return;
        try
        {
            putBack();
        }
        catch (...)
        {
            staging.release();
        }
    }
    UnfinishedPlacement(const UnfinishedPlacement&) = delete;
    UnfinishedPlacement& operator=(const UnfinishedPlacement&) = delete;

    void finished() { settled = true; }

    // True when everything is back.
    bool putBack()
    {
        settled = true;
        if (placement.undo())
            return true;
        staging.release();
        return false;
    }

private:
    Placement& placement;
    StagingDirectory& staging;
    bool settled = false;
};

}  // namespace

void placementTask(const InstallationJob& job, const InstallRecord& placed)
{
    InstallationReport& report = job.report;
    report.copyStarted();
    const std::wstring staging = job.staging.path();
    const std::wstring record = unpackedFolderOf(staging) + L'\\' + installRecordName;
    if (job.recordAtSwitch && !job.recordAtSwitch(placed, record))
    {
        logLine("placementTask", __LINE__) << L"the installation record could not be written: " << record;
        report.copyFailed();
        return;
    }
    Placement placement(job.installDirectory, staging, job.versionFolder, job.lastSwitched,
                        !job.staging.inheritsAccess());
    UnfinishedPlacement unfinished(placement, job.staging);
    if (const DWORD error = switchAll(placement, report); error != ERROR_SUCCESS)
    {
        // What could not be put back is the journal's to finish in a later run.
        const bool back = unfinished.putBack();
        logLine("placementTask", __LINE__)
            << L"copy failed at " << placement.failedPath() << lastErrorTag << static_cast<std::uint32_t>(error)
            << (back ? L"; what the copy changed is undone" : L"; not all of what the copy changed could be undone");
        report.copyFailed();
        return;
    }
    unfinished.finished();
    logLine("placementTask", __LINE__) << L"switched into " << job.installDirectory;
    if (!job.staging.remove())
        logLine("placementTask", __LINE__) << L"the staging folder could not all be removed: " << staging;
    if (job.finishingSteps)
        job.finishingSteps();
    report.installComplete();
}

}  // namespace package
