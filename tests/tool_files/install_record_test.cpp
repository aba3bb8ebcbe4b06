// The installation record: what is written reads back the same, whatever
// names it holds; a text that is not a whole record of this kind is never
// read in part; the file is replaced whole.
#include "tool/install_record.h"

#include "platform/win32_api.h"
#include "tests/support/files.h"
#include "tests/support/scoped_fake.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

using tool::InstallRecord;
using tool::installRecordText;
using tool::readInstallRecord;
using tool::RecordRead;
using tool::writeInstallRecord;

namespace
{

using namespace testsupport;

constexpr wchar_t aUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

InstallRecord everyKind()
{
    InstallRecord record;
    record.version = L"0.1.6";
    record.folders = {L"0.1.6", L"0.1.6\\语言 包", L"plugins"};
    record.files = {{L"pvlauncher.exe", 34567, 0x0123abcd},
                    {L"0.1.6\\语言 包\\说明 文件.txt", 0, 0},
                    {L"0.1.6\\big.bin", 5000000000ull, 0xffffffff}};
    record.values = {{L"HKLM", L"", L"Software\\Tavrenco\\Plovix", L"InstallPath"},
                     {L"HKCU", aUser, L"Software\\Tavrenco\\Plovix\\version", L"current"},
                     {L"HKLM", L"", L"Software\\Some Key", L""}};  // a key's default value
    record.keys = {{L"HKLM", L"", L"Software\\Tavrenco\\Plovix"}, {L"HKCU", aUser, L"Software\\Tavrenco"}};
    record.shortcuts = {{aUser, L"C:\\Users\\u\\Desktop\\Plovix.lnk"}, {L"", L"C:\\ProgramData\\Plovix.lnk"}};
    record.userFiles = {{aUser, L"C:\\Users\\u\\AppData\\Local\\Plovix\\默认.json", 12, 0x0badf00d}};
    record.withoutShortcuts = true;
    record.removedShortcuts = {{aUser, L"C:\\Users\\u\\Desktop\\Plovix.lnk"}, {L"", L"C:\\ProgramData\\Plovix.lnk"}};
    return record;
}

void expectSame(const InstallRecord& read, const InstallRecord& written)
{
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.folders, written.folders);
    ASSERT_EQ(read.files.size(), written.files.size());
    for (size_t i = 0; i < read.files.size(); ++i)
    {
        EXPECT_EQ(read.files[i].path, written.files[i].path);
        EXPECT_EQ(read.files[i].size, written.files[i].size);
        EXPECT_EQ(read.files[i].crc, written.files[i].crc);
    }
    ASSERT_EQ(read.values.size(), written.values.size());
    for (size_t i = 0; i < read.values.size(); ++i)
    {
        EXPECT_EQ(read.values[i].root, written.values[i].root);
        EXPECT_EQ(read.values[i].user, written.values[i].user);
        EXPECT_EQ(read.values[i].key, written.values[i].key);
        EXPECT_EQ(read.values[i].name, written.values[i].name);
    }
    ASSERT_EQ(read.keys.size(), written.keys.size());
    for (size_t i = 0; i < read.keys.size(); ++i)
        EXPECT_EQ(read.keys[i].root + read.keys[i].user + read.keys[i].key,
                  written.keys[i].root + written.keys[i].user + written.keys[i].key);
    ASSERT_EQ(read.shortcuts.size(), written.shortcuts.size());
    for (size_t i = 0; i < read.shortcuts.size(); ++i)
        EXPECT_EQ(read.shortcuts[i].user + L"|" + read.shortcuts[i].path,
                  written.shortcuts[i].user + L"|" + written.shortcuts[i].path);
    ASSERT_EQ(read.userFiles.size(), written.userFiles.size());
    for (size_t i = 0; i < read.userFiles.size(); ++i)
    {
        EXPECT_EQ(read.userFiles[i].path, written.userFiles[i].path);
        EXPECT_EQ(read.userFiles[i].user, written.userFiles[i].user);
        EXPECT_EQ(read.userFiles[i].size, written.userFiles[i].size);
        EXPECT_EQ(read.userFiles[i].crc, written.userFiles[i].crc);
    }
    EXPECT_EQ(read.withoutShortcuts, written.withoutShortcuts);
    ASSERT_EQ(read.removedShortcuts.size(), written.removedShortcuts.size());
    for (size_t i = 0; i < read.removedShortcuts.size(); ++i)
        EXPECT_EQ(read.removedShortcuts[i].user + L"|" + read.removedShortcuts[i].path,
                  written.removedShortcuts[i].user + L"|" + written.removedShortcuts[i].path);
}

TEST(InstallRecord, ReadsBackWhatWasWritten)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"installation.record");
    InstallRecord minimal;
    minimal.version = L"4.2.0";
    for (const InstallRecord& written : {everyKind(), minimal})
    {
        ASSERT_TRUE(writeInstallRecord(path, written));
        InstallRecord read;
        read.files = {{L"stale", 1, 1}};
        ASSERT_EQ(readInstallRecord(path, read), RecordRead::read);
        expectSame(read, written);
    }
    EXPECT_FALSE(pathExists(path + L".new")) << "written beside, then renamed";
}

// The text's shape is the format others read: docs/architecture.md gives it.
TEST(InstallRecord, IsALineAnEntryWithTabsBetweenFields)
{
    InstallRecord record;
    record.version = L"0.1.6";
    record.files = {{L"0.1.6\\a b.dll", 12, 0xabc}};
    record.values = {{L"HKLM", L"", L"Software\\Tavrenco\\Plovix", L"InstallPath"}};
    record.shortcuts = {{L"", L"C:\\x.lnk"}};
    record.removedShortcuts = {{aUser, L"C:\\y.lnk"}};
    EXPECT_EQ(installRecordText(record),
              "installation record 1\n"
              "version\t0.1.6\n"
              "file\t12\t00000abc\t0.1.6\\a b.dll\n"
              "value\tHKLM\t\tSoftware\\Tavrenco\\Plovix\tInstallPath\n"
              "shortcut\t\tC:\\x.lnk\n"
              "removedshortcut\tS-1-5-21-1004336348-1177238915-682003330-1001\tC:\\y.lnk\n");
}

TEST(InstallRecord, AFieldThatWouldBreakItsLineIsNotWritten)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"installation.record");
    ASSERT_TRUE(writeInstallRecord(path, everyKind()));
    for (const wchar_t* name : {L"a\tb.txt", L"a\nb.txt", L"a\rb.txt"})
    {
        InstallRecord record = everyKind();
        record.files.push_back({name, 1, 1});
        EXPECT_EQ(installRecordText(record), "");
        EXPECT_FALSE(writeInstallRecord(path, record));
    }
    InstallRecord withoutVersion = everyKind();
    withoutVersion.version.clear();
    EXPECT_FALSE(writeInstallRecord(path, withoutVersion));
    InstallRecord read;
    ASSERT_EQ(readInstallRecord(path, read), RecordRead::read) << "the earlier record stays";
    expectSame(read, everyKind());
}

TEST(InstallRecord, RefusesAnythingButAWholeRecord)
{
    const std::string heading = "installation record 1\n";
    const std::string good = heading + "version\t0.1.6\nfile\t12\t00000abc\ta.dll\n";
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another heading", "Plovix installation record 2\nversion\t0.1.6\n"},
        {"cut within its last line", good.substr(0, good.size() - 3)},
        {"without its version", heading + "folder\t0.1.6\n"},
        {"two versions", heading + "version\t0.1.6\nversion\t0.1.7\n"},
        {"an unknown kind of line", good + "registry\tHKLM\tx\n"},
        {"a field too few", good + "file\t12\ta.dll\n"},
        {"a field too many", good + "folder\ta\tb\n"},
        {"a size that is no number", good + "file\t1x\t00000abc\tb.dll\n"},
        {"a size beyond 64 bits", good + "file\t99999999999999999999\t00000abc\tb.dll\n"},
        {"a CRC of 7 digits", good + "file\t1\t0000abc\tb.dll\n"},
        {"a CRC in capitals", good + "file\t1\t00000ABC\tb.dll\n"},
        {"a machine value naming a user", good + "value\tHKLM\tS-1-5-18\tSoftware\tx\n"},
        {"a user's value naming none", good + "value\tHKCU\t\tSoftware\tx\n"},
        {"another root", good + "key\tHKCR\t\tx\n"},
        {"a removed shortcut without its path", good + "removedshortcut\t\t\n"},
        {"an empty line", good + "\n"},
        {"carriage returns", heading + "version\t0.1.6\r\n"},
        {"not UTF-8", good + "folder\t\xff\xfe\n"},
    };
    ScratchFolder folder;
    const std::wstring path = folder.file(L"installation.record");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(path, c.text));
        InstallRecord read;
        read.version = L"untouched";
        EXPECT_EQ(readInstallRecord(path, read), RecordRead::unreadable);
        EXPECT_EQ(read.version, L"untouched");
    }
    ASSERT_TRUE(writeFile(path, good));
    InstallRecord read;
    EXPECT_EQ(readInstallRecord(path, read), RecordRead::read) << "the cases differ from a good record";
    EXPECT_EQ(readInstallRecord(folder.file(L"none"), read), RecordRead::missing);
}

// Opens the file, keeping in `descriptorMade` the owner and DACL a writer
// makes it with.
HANDLE creatingAndKeepingTheDescriptor(std::wstring& descriptorMade, LPCWSTR path, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                       HANDLE templateFile)
{
    LPWSTR text = nullptr;
    if ((access & GENERIC_WRITE) != 0 && security != nullptr && security->lpSecurityDescriptor != nullptr
        && ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            security->lpSecurityDescriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr))
    {
        descriptorMade = text;
        ::LocalFree(text);
    }
    return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
}

// Wine keeps no descriptor on a file: what the record is made with is read
// where it is handed to the system. Not what its folder passes on, so a
// directory that lets users change its files lets none change the record.
TEST(InstallRecord, IsMadeForAdministratorsToChangeAndOthersToRead)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"installation.record");
    // A file a killed write left beside it would keep its own descriptor.
    ASSERT_TRUE(writeFile(path + L".new", "left by a killed write"));
    std::wstring descriptorMade;
    {
        const ScopedFake<&platform::Win32Api::CreateFileW> keeping(
            [&](LPCWSTR file, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                HANDLE templateFile) {
                return creatingAndKeepingTheDescriptor(descriptorMade, file, access, share, security, disposition,
                                                       flags, templateFile);
            });
        ASSERT_TRUE(writeInstallRecord(path, everyKind()));
    }
    EXPECT_EQ(descriptorMade, L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)");
    InstallRecord read;
    EXPECT_EQ(readInstallRecord(path, read), RecordRead::read);
}

BOOL WINAPI failingFlush(HANDLE)
{
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

TEST(InstallRecord, AWriteThatCannotReachTheDiskLeavesTheEarlierRecordWhole)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"installation.record");
    ASSERT_TRUE(writeInstallRecord(path, everyKind()));
    InstallRecord newer = everyKind();
    newer.version = L"0.1.7";
    {
        platform::ScopedWin32Override override;
        platform::win32().FlushFileBuffers = &failingFlush;
        EXPECT_FALSE(writeInstallRecord(path, newer));
    }
    InstallRecord read;
    ASSERT_EQ(readInstallRecord(path, read), RecordRead::read);
    EXPECT_EQ(read.version, L"0.1.6");
}

}  // namespace
