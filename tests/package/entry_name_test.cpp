// The check that keeps every archive entry inside its target folder.
#include "package/entry_name.h"

#include <gtest/gtest.h>

namespace
{

TEST(EntryName, RelativeNamesPass)
{
    const wchar_t* const names[] = {
        L"pvlauncher.exe", L"0.1.6/locales/说明.txt", L"0.1.6\\bin\\a.dll", L"a..b/c", L"..a/b", L"a/b..",
        L".keep", L"a/./b", L"AppData\\sub\\f.dat", L"TEMP\\t.dat", L"AppDataX\\C:\\x", L"dir/C:x",
    };
    for (const wchar_t* name : names)
        EXPECT_TRUE(isSafeEntryName(name)) << testing::PrintToString(std::wstring(name));
}

TEST(EntryName, AbsoluteNamesAndParentComponentsAreRefused)
{
    const wchar_t* const names[] = {
        // absolute
        L"C:\\Windows\\x.dll", L"c:/x", L"z:x", L"\\x", L"/x", L"\\\\server\\share\\x", L"//server/share/x",
        L"\\\\?\\C:\\x",
        // a ".." component, split at either separator
        L"..", L"../x", L"..\\x", L"a/../../x", L"a\\..\\..\\x", L"a/..\\x", L"a/..", L"a\\b\\..",
        // what Windows turns into ".." by dropping trailing dots and spaces
        L"a/.. /x", L"a/.../x", L"a\\. .\\x",
        // absolute after a redirected prefix, any case
        L"AppData\\C:\\x", L"TEMP\\\\x", L"temp\\/x", L"APPDATA\\\\\\server\\x", L"AppData\\..\\x",
    };
    for (const wchar_t* name : names)
        EXPECT_FALSE(isSafeEntryName(name)) << testing::PrintToString(std::wstring(name));
}

} // namespace
