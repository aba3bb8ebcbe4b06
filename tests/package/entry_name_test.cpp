// The check that keeps every archive entry inside its target folder and
// refuses names that Windows would read as another name or as a device.
#include "package/entry_name.h"

#include <gtest/gtest.h>

using package::isSafeEntryName;

namespace
{

struct NameCase
{
    std::wstring name;
    bool safe;
};

constexpr bool safe = true;
constexpr bool refused = false;

// The table is shared with the packing-time check (entry_name_cases.py).
const NameCase nameCases[] = {
#include "entry_name_cases.inc"
};

TEST(EntryName, SafeOnlyWhenWindowsReadsItAsAFileOfThatNameInsideTheFolder)
{
    for (const NameCase& c : nameCases)
        EXPECT_EQ(isSafeEntryName(c.name), c.safe) << testing::PrintToString(c.name);
}

}  // namespace
