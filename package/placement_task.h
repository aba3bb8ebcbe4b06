#pragma once
// The task that follows a successful extraction on the installer's worker:
// the unpacked package switched into the installation directory
// (placement.h), reported as the copy: copyStarted, copyProgress after each
// switched entry, then either copyFailed, once what was switched is put back,
// or installComplete, once the staging folder is gone and the finishing steps
// have run. Before the first change the job's installation record of what
// `placed` lists is written into the unpacked package, to be switched in
// last; a record that cannot be written fails the copy.

#include "tool/install_record.h"

namespace package
{

struct InstallationJob;

void placementTask(const InstallationJob& job, const tool::InstallRecord& placed = {});

}  // namespace package
