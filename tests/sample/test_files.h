#pragma once
// Where the sample product lies: copied beside the test program.

#include "tests/support/files.h"

#include <string>

namespace sampletest
{

// Full path of a file of the sample product (the three programs and package.7z).
inline std::wstring productFile(const std::wstring& name)
{
    return testsupport::besideTest(L"sample-product\\" + name);
}

}  // namespace sampletest
