// What the installation record lists of a package: built from the entries
// the extraction stored and the per-user files it wrote.
#include "package/package_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using package::packageRecord;
using package::ProfileFile;
using package::StoredEntry;
using tool::InstallRecord;

namespace
{

constexpr wchar_t aUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(PackageRecord, ListsEveryFolderOnceBeforeWhatItHoldsAndLeavesOutWhatIsNotTheDirectorys)
{
    const std::vector<StoredEntry> entries = {
        {L"0.1.6/bin/core.dll", false, 12, 0xabc},  // its folders have no entries
        {L"0.1.6", true},
        {L"pvlauncher.exe", false, 34, 0xdef},
        {L"Empty", true},
        {L"AppData", true},
        {L"AppData/Tavrenco/Plovix/默认.json", false, 5, 0x123},
        {L"temp/plovix.tmp", false, 1, 0x456},
        {L"Installation.Record", false, 9, 0x789},      // the installer writes its own
        {L"0.1.6/installation.record", false, 2, 0x1},  // a file of that name below the top is the package's
    };
    const std::vector<ProfileFile> profile = {
        {L"AppData\\Tavrenco\\Plovix\\默认.json", L"C:\\users\\u\\AppData\\Local\\Tavrenco\\Plovix\\默认.json"},
        {L"TEMP\\plovix.tmp", L"C:\\users\\u\\Temp\\plovix.tmp"},
    };
    const InstallRecord record = packageRecord(entries, profile, aUser);
    EXPECT_EQ(record.folders, (std::vector<std::wstring>{L"0.1.6", L"0.1.6\\bin", L"Empty"}));
    ASSERT_EQ(record.files.size(), 3u);
    EXPECT_EQ(record.files[0].path, L"0.1.6\\bin\\core.dll");
    EXPECT_EQ(record.files[0].size, 12u);
    EXPECT_EQ(record.files[0].crc, 0xabcu);
    EXPECT_EQ(record.files[1].path, L"pvlauncher.exe");
    EXPECT_EQ(record.files[2].path, L"0.1.6\\installation.record");
    ASSERT_EQ(record.userFiles.size(), 2u);
    EXPECT_EQ(record.userFiles[0].user, aUser);
    EXPECT_EQ(record.userFiles[0].path, L"C:\\users\\u\\AppData\\Local\\Tavrenco\\Plovix\\默认.json");
    EXPECT_EQ(record.userFiles[0].size, 5u);
    EXPECT_EQ(record.userFiles[0].crc, 0x123u);
    EXPECT_EQ(record.userFiles[1].path, L"C:\\users\\u\\Temp\\plovix.tmp");
    EXPECT_EQ(record.userFiles[1].crc, 0x456u);
    EXPECT_TRUE(record.values.empty() && record.keys.empty() && record.shortcuts.empty());
}

// Without a desktop user no per-user file is written, so none is listed.
TEST(PackageRecord, ListsOnlyThePerUserFilesThatWereWritten)
{
    const std::vector<StoredEntry> entries = {{L"AppData\\a.json", false, 5, 0x123}, {L"a.txt", false, 1, 2}};
    const InstallRecord record = packageRecord(entries, {}, L"");
    EXPECT_TRUE(record.userFiles.empty());
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files[0].path, L"a.txt");
}

}  // namespace
