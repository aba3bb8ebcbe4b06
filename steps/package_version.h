#pragma once
// The version of the package this installer carries. The build writes it
// into the executable's version record (its product version), so it holds
// for any package wrapped by relinking. Any thread.

#include "tool/version.h"

namespace steps
{

// The product version of the executable's version record: major, minor and
// patch. 0.0.0 when the record is missing or is not a version record (an
// installer target always has one).
tool::VersionNumber readPackageVersion();

}  // namespace steps
