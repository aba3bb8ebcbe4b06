// libFuzzer target: the installer's decoding run, which streams the folders
// it can, against the LZMA SDK's own whole-folder decoding (the loop of the
// SDK's 7z example: SzArEx_Open, then SzArEx_Extract per file) on the same
// bytes. Both must give the same answer, and on success the same entries:
// names, kinds and bytes, in the same order. After a failure the run may have
// written more than the reference only inside the folder where the reference
// stopped (a stream hands on a file before the folder's end is checked, the
// whole-folder decoding only after), and each such file must match its
// stored CRC. Any difference ends the run as a crash.
#include "package/cmeminstream.h"
#include "package/entry_name.h"
#include "package/extract_archive.h"
#include "package/folder_stream.h"
#include "package/ioutputer.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using package::CMemInStream;
using package::extractArchive;
using package::FolderStream;
using package::IOutputer;
using package::isSafeEntryName;

namespace
{

// The reference holds a whole folder in memory; inputs whose folders state
// more are left out, so that neither side meets a memory limit.
constexpr UInt64 largestFolder = UInt64{1} << 24;
constexpr size_t largestBlock = size_t{1} << 26;

[[noreturn]] void broken(const char* difference)
{
    std::fprintf(stderr, "stream_fuzzer: %s\n", difference);
    std::abort();
}

void* boundedAlloc(ISzAllocPtr, size_t size)
{
    return size != 0 && size <= largestBlock ? std::malloc(size) : nullptr;
}

void release(ISzAllocPtr, void* block)
{
    std::free(block);
}

const ISzAlloc alloc = {boundedAlloc, release};

// The reference's blocks, held so that those the SDK loses to properties
// given twice go back with the archive (the driver holds its own likewise).
std::set<void*> referenceBlocks;

void* referenceAlloc(ISzAllocPtr p, size_t size)
{
    void* block = boundedAlloc(p, size);
    if (block != nullptr)
        referenceBlocks.insert(block);
    return block;
}

void referenceRelease(ISzAllocPtr, void* block)
{
    referenceBlocks.erase(block);
    std::free(block);
}

const ISzAlloc reference = {referenceAlloc, referenceRelease};

struct Entry
{
    std::wstring name;
    bool isFolder = false;
    std::string data;

    bool operator==(const Entry& other) const
    {
        return name == other.name && isFolder == other.isFolder && data == other.data;
    }
};

struct Run
{
    bool succeeded = false;
    std::vector<Entry> entries;
};

// The archive as the SDK reads it, kept open for the comparison.
class Archive
{
public:
    Archive(const std::uint8_t* data, std::size_t size) : stream(data, static_cast<std::uint32_t>(size))
    {
        LookToRead2_CreateVTable(&look, False);
        look.buf = buffer;
        look.bufSize = sizeof(buffer);
        look.realStream = &stream.vt;
        LookToRead2_INIT(&look);
        CrcGenerateTable();
        SzArEx_Init(&db);
        // Entries without a names property are refused, as the driver does:
        // the SDK would read its unset name table.
        opened = SzArEx_Open(&db, &look.vt, &reference, &reference) == SZ_OK
            && (db.NumFiles == 0 || db.FileNameOffsets != nullptr);
    }

    ~Archive()
    {
        reference.Free(&reference, outBuffer);
        SzArEx_Free(&db, &reference);
        for (void* block : referenceBlocks)
            std::free(block);
        referenceBlocks.clear();
    }

    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool small() const
    {
        for (UInt32 f = 0; opened && f < db.db.NumFolders; ++f)
            if (SzAr_GetFolderUnpackSize(&db.db, f) > largestFolder)
                return false;
        return true;
    }

    // Every entry through the SDK's whole-folder decoding, one after another,
    // each folder decoded once and kept for its next file.
    Run decodeWhole()
    {
        Run run;
        if (!opened)
            return run;
        for (UInt32 i = 0; i < db.NumFiles; ++i)
        {
            Entry entry;
            entry.name = name(i);
            entry.isFolder = SzArEx_IsDir(&db, i);
            if (!isSafeEntryName(entry.name))
                return run;
            if (!entry.isFolder)
            {
                size_t offset = 0;
                size_t size = 0;
                if (SzArEx_Extract(&db, &look.vt, i, &blockIndex, &outBuffer, &outBufferSize, &offset, &size,
                                   &reference, &reference)
                    != SZ_OK)
                    return run;
                entry.data.assign(reinterpret_cast<const char*>(outBuffer) + offset, size);
            }
            run.entries.push_back(std::move(entry));
        }
        run.succeeded = true;
        return run;
    }

    UInt32 folderOf(std::size_t index) const { return db.FileToFolder[index]; }

    bool streams(UInt32 folder) const { return folder != (UInt32)-1 && FolderStream::canStream(db, folder); }

    bool matchesCrc(std::size_t index, const std::string& data) const
    {
        if (!SzBitWithVals_Check(&db.CRCs, index))
            return true;
        return CrcCalc(data.data(), data.size()) == db.CRCs.Vals[index];
    }

private:
    std::wstring name(UInt32 index) const
    {
        std::vector<UInt16> units(SzArEx_GetFileNameUtf16(&db, index, nullptr));
        SzArEx_GetFileNameUtf16(&db, index, units.data());
        return std::wstring(units.begin(), units.end() - 1);
    }

    CMemInStream stream;
    Byte buffer[1 << 14];
    CLookToRead2 look{};
    CSzArEx db{};
    bool opened = false;
    UInt32 blockIndex = 0xFFFFFFFF;
    Byte* outBuffer = nullptr;
    size_t outBufferSize = 0;
};

// Keeps every entry that was closed, as the run handed it over.
class RecordingOutputer final : public IOutputer
{
public:
    bool prepare(std::uint64_t) override { return true; }

    bool openEntry(const std::wstring& name, bool isFolder) override
    {
        current = Entry{name, isFolder, {}};
        return true;
    }

    bool writeData(const unsigned char* data, std::uint32_t size) override
    {
        current.data.append(reinterpret_cast<const char*>(data), size);
        return true;
    }

    bool closeEntry() override
    {
        entries.push_back(std::move(current));
        return true;
    }

    bool complete() override { return true; }

    void reportProgress(std::uint32_t, std::uint32_t) override {}

    std::vector<Entry> entries;

private:
    Entry current;
};

Run decodeStreamed(const std::uint8_t* data, std::size_t size)
{
    CMemInStream stream(data, static_cast<std::uint32_t>(size));
    RecordingOutputer outputer;
    Run run;
    run.succeeded = extractArchive(&stream.vt, outputer, &alloc, &alloc);
    run.entries = std::move(outputer.entries);
    return run;
}

void compare(const Archive& archive, const Run& whole, const Run& streamed)
{
    if (whole.succeeded != streamed.succeeded)
        broken(whole.succeeded ? "the stream failed where the whole folder decodes"
                               : "the stream decoded what fails whole");
    if (streamed.entries.size() < whole.entries.size())
        broken("the stream wrote fewer entries than the whole-folder decoding");
    for (std::size_t i = 0; i < whole.entries.size(); ++i)
        if (!(streamed.entries[i] == whole.entries[i]))
            broken("an entry differs from the whole-folder decoding");
    if (streamed.entries.size() == whole.entries.size())
        return;
    if (whole.succeeded)
        broken("the stream wrote more entries than the archive has");

    const std::size_t stop = whole.entries.size();
    const UInt32 folder = archive.folderOf(stop);
    if (!archive.streams(folder))
        broken("entries written beyond a failure outside a streamed folder");
    for (std::size_t i = stop; i < streamed.entries.size(); ++i)
    {
        if (archive.folderOf(i) != folder)
            broken("entries written beyond the folder where the whole-folder decoding failed");
        if (!archive.matchesCrc(i, streamed.entries[i].data))
            broken("a written file does not match its CRC");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX)
        return -1;
    Archive archive(data, size);
    if (!archive.small())
        return -1;
    const Run whole = archive.decodeWhole();
    const Run streamed = decodeStreamed(data, size);
    compare(archive, whole, streamed);
    return 0;
}
