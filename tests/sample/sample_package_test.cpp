// The sample package as the installer's decoder sees it: the LZMA SDK opens
// it, finds the layout the installer relies on, and decodes every file with
// its checksum, the branch-filtered programs included.

#include "tests/sample/test_files.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

#include <map>
#include <string>
#include <vector>

namespace
{

using sampletest::productFile;

const ISzAlloc mainAlloc = {SzAlloc, SzFree};
const ISzAlloc tempAlloc = {SzAllocTemp, SzFreeTemp};

// One archive opened through the SDK, released on every path.
class Archive
{
public:
    explicit Archive(const std::wstring& path)
    {
        FileInStream_CreateVTable(&file);
        File_Construct(&file.file);
        LookToRead2_CreateVTable(&look, False);
        look.buf = lookBuffer.data();
        look.bufSize = lookBuffer.size();
        look.realStream = &file.vt;
        LookToRead2_INIT(&look);
        CrcGenerateTable();
        SzArEx_Init(&db);
        if (InFile_OpenW(&file.file, path.c_str()) != 0)
            return;
        fileOpen = true;
        openResult = SzArEx_Open(&db, &look.vt, &mainAlloc, &tempAlloc);
    }

    ~Archive()
    {
        ISzAlloc_Free(&mainAlloc, outBuffer);
        SzArEx_Free(&db, &mainAlloc);
        if (fileOpen)
            File_Close(&file.file);
    }

    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    SRes result() const { return fileOpen ? openResult : SZ_ERROR_READ; }
    UInt32 entryCount() const { return db.NumFiles; }
    UInt32 folderCount() const { return db.db.NumFolders; }
    bool isFolder(UInt32 i) const { return SzArEx_IsDir(&db, i); }

    std::wstring name(UInt32 i) const
    {
        std::vector<UInt16> buffer(SzArEx_GetFileNameUtf16(&db, i, nullptr));
        SzArEx_GetFileNameUtf16(&db, i, buffer.data());
        return std::wstring(buffer.begin(), buffer.end() - 1);
    }

    // Decodes one file, checking its CRC; the folder cache carries over between calls.
    SRes extract(UInt32 i, std::string& content)
    {
        size_t offset = 0;
        size_t size = 0;
        const SRes res = SzArEx_Extract(&db, &look.vt, i, &blockIndex, &outBuffer, &outBufferSize, &offset, &size,
                                        &mainAlloc, &tempAlloc);
        if (res == SZ_OK)
            content.assign(reinterpret_cast<const char*>(outBuffer) + offset, size);
        return res;
    }

private:
    CFileInStream file{};
    CLookToRead2 look{};
    std::vector<Byte> lookBuffer = std::vector<Byte>(1 << 14);
    CSzArEx db{};
    bool fileOpen = false;
    SRes openResult = SZ_ERROR_FAIL;
    UInt32 blockIndex = 0xFFFFFFFF;
    Byte* outBuffer = nullptr;
    size_t outBufferSize = 0;
};

TEST(SamplePackageTest, HasTheLayoutTheInstallerReliesOn)
{
    Archive archive(productFile(L"package.7z"));
    ASSERT_EQ(archive.result(), SZ_OK);

    // One solid folder for the programs (branch filter), one for the rest.
    EXPECT_EQ(archive.folderCount(), 2u);

    std::map<std::wstring, bool> entries;
    for (UInt32 i = 0; i < archive.entryCount(); ++i)
        entries[archive.name(i)] = archive.isFolder(i);
    size_t folders = 0;
    for (const auto& entry : entries)
        folders += entry.second ? 1 : 0;
    EXPECT_EQ(folders, 7u);
    EXPECT_EQ(entries.size() - folders, 163u);

    const std::map<std::wstring, bool> expected = {
        {L"pvlauncher.exe", false}, {L"uninstall.exe", false},          {L"plovix.exe", false},
        {L"0.1.6", true},           {L"0.1.6/locales/说明.txt", false},
    };
    for (const auto& [name, isFolder] : expected)
    {
        ASSERT_EQ(entries.count(name), 1u) << "missing entry";
        EXPECT_EQ(entries[name], isFolder);
    }
}

TEST(SamplePackageTest, EveryFileDecodesAndTheProgramsAreIntact)
{
    Archive archive(productFile(L"package.7z"));
    ASSERT_EQ(archive.result(), SZ_OK);

    std::map<std::wstring, std::string> files;
    size_t emptyFiles = 0;
    for (UInt32 i = 0; i < archive.entryCount(); ++i)
    {
        if (archive.isFolder(i))
            continue;
        std::string content;
        ASSERT_EQ(archive.extract(i, content), SZ_OK) << "entry " << i;
        emptyFiles += content.empty() ? 1 : 0;
        files[archive.name(i)] = content;
    }
    EXPECT_GE(emptyFiles, 2u);

    for (const wchar_t* program : {L"pvlauncher.exe", L"uninstall.exe", L"plovix.exe"})
    {
        SCOPED_TRACE(testing::Message() << program);
        const std::string built = testsupport::readFile(productFile(program));
        ASSERT_FALSE(built.empty());
        EXPECT_TRUE(files[program] == built) << "decoded program differs from the built one";
    }
}

}  // namespace
