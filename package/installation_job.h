#pragma once
// What one installation's tasks work on, copied into each task. The staging
// folder and the report belong to whoever queues the tasks and must outlive
// their worker.

#include "package/placement.h"
#include "tool/install_record.h"

#include <functional>
#include <string>

namespace package
{

class InstallationReport;
class StagingDirectory;

struct InstallationJob
{
    std::wstring productName;       // names the staging folder
    std::wstring versionFolder;     // the package's version folder, switched in first
    std::wstring installDirectory;  // held as trusted by whoever queues the tasks
    StagingDirectory& staging;      // made by the extraction, switched from and removed by the placement
    InstallationReport& report;
    // What follows a finished placement on the worker, before the completion
    // is reported; may be empty.
    std::function<void()> finishingSteps;
    // Writes the installation record, given what the package places
    // (package_record.h), to the path inside the unpacked package where it
    // is switched in with the rest; false when it could not. May be empty.
    std::function<bool(const tool::InstallRecord& placed, const std::wstring& path)> recordAtSwitch;
    // The product's launcher and uninstaller, switched in last.
    LastSwitched lastSwitched;
};

}  // namespace package
