// Entry names that Windows opens as devices rather than files: refused like
// names that lead out of the extraction folder, while ordinary names that
// merely begin like a device stay allowed.
#include "package/entry_name.h"

#include <gtest/gtest.h>

namespace
{

TEST(DeviceNames, AreRefusedInAnyComponentCaseAndExtension)
{
    const wchar_t* const devices[] = {
        L"CON", L"nul", L"0.1.6/nul.txt", L"0.1.6\\Aux.dll", L"prn.", L"com1", L"LPT9.log", L"a/com\u00B9",
        L"CONIN$", L"conout$.txt", L"nul:stream", L"nul .txt", L"AppData\\con", L"TEMP\\lpt1\\x.dat",
    };
    for (const wchar_t* name : devices)
        EXPECT_FALSE(isSafeEntryName(name)) << testing::PrintToString(std::wstring(name));
}

TEST(DeviceNames, NamesThatOnlyBeginLikeOneAreFiles)
{
    const wchar_t* const files[] = {
        L"console.txt", L"nullsoft/x", L"com10", L"com0", L"lpt", L"auxiliary.dll", L"0.1.6/prnx", L"con-1.txt",
    };
    for (const wchar_t* name : files)
        EXPECT_TRUE(isSafeEntryName(name)) << testing::PrintToString(std::wstring(name));
}

} // namespace
