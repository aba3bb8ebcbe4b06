#include "package/extract_archive.h"

#include "package/entry_name.h"
#include "package/folder_stream.h"
#include "package/ioutputer.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

namespace
{

constexpr size_t lookBufferSize = 1 << 14;
// A file's bytes are handed on at most this much at a time.
constexpr size_t writePiece = 1 << 18;

struct FreeDeleter
{
    void operator()(void* block) const { std::free(block); }
};

// Another allocator's blocks, each remembered until it is given back; what
// is still out at the end goes back then. A header that repeats a property
// makes the SDK take that property's blocks anew over the old ones, which it
// then never frees.
class HeldBlocks
{
public:
    explicit HeldBlocks(ISzAllocPtr source) : source(source) {}

    ~HeldBlocks()
    {
        for (void* block : held)
            ISzAlloc_Free(source, block);
    }

    HeldBlocks(const HeldBlocks&) = delete;
    HeldBlocks& operator=(const HeldBlocks&) = delete;

    ISzAllocPtr alloc() const { return &table.vt; }

private:
    struct Table
    {
        ISzAlloc vt;
        HeldBlocks* owner;
    };

    static HeldBlocks& of(ISzAllocPtr p) { return *reinterpret_cast<const Table*>(p)->owner; }

    // Called by C code: nothing may be thrown through it.
    static void* allocate(ISzAllocPtr p, size_t size)
    {
        HeldBlocks& self = of(p);
        void* block = ISzAlloc_Alloc(self.source, size);
        if (block == nullptr)
            return nullptr;
        try
        {
            self.held.insert(block);
        }
        catch (const std::bad_alloc&)
        {
            ISzAlloc_Free(self.source, block);
            return nullptr;
        }
        return block;
    }

    static void release(ISzAllocPtr p, void* block)
    {
        if (block == nullptr)
            return;
        HeldBlocks& self = of(p);
        self.held.erase(block);
        ISzAlloc_Free(self.source, block);
    }

    ISzAllocPtr source;
    const Table table{{allocate, release}, this};
    std::unordered_set<void*> held;
};

// The state of one run, released however the run ends.
class DecodingRun
{
public:
    // The name of the entry visited last, for the log of a failure.
    std::wstring currentName;

    DecodingRun(ISeekInStreamPtr input, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc)
        : heldMain(mainAlloc), mainAlloc(heldMain.alloc()), tempAlloc(tempAlloc), stream(this->mainAlloc, tempAlloc)
    {
        // Exact look: the reader asks its source for no more than the decoder
        // needs, which an in-memory source that refuses reads past its end requires.
        LookToRead2_CreateVTable(&look, False);
        LookToRead2_INIT(&look);
        look.realStream = input;
        CrcGenerateTable();
        SzArEx_Init(&db);
    }

    ~DecodingRun()
    {
        ISzAlloc_Free(mainAlloc, outBuffer);
        SzArEx_Free(&db, mainAlloc);
        ISzAlloc_Free(mainAlloc, look.buf);
    }

    DecodingRun(const DecodingRun&) = delete;
    DecodingRun& operator=(const DecodingRun&) = delete;

    SRes open()
    {
        look.buf = static_cast<Byte*>(ISzAlloc_Alloc(mainAlloc, lookBufferSize));
        if (look.buf == nullptr)
            return SZ_ERROR_MEM;
        look.bufSize = lookBufferSize;
        const SRes res = SzArEx_Open(&db, &look.vt, mainAlloc, tempAlloc);
        // The SDK accepts entries without a names property, leaves its name
        // table unset, and then reads that table for every entry's name.
        if (res == SZ_OK && db.NumFiles != 0 && db.FileNameOffsets == nullptr)
            return SZ_ERROR_ARCHIVE;
        return res;
    }

    UInt32 entryCount() const { return db.NumFiles; }

    UInt64 unpackedSize() const { return db.NumFiles == 0 ? 0 : db.UnpackPositions[db.NumFiles]; }

    SRes visit(UInt32 index, IOutputer& outputer)
    {
        std::wstring& name = currentName;
        name.clear();
        if (!readName(index, name))
            return SZ_ERROR_MEM;
        if (!isSafeEntryName(name))
            return SZ_ERROR_ARCHIVE;

        if (SzArEx_IsDir(&db, index))
        {
            if (!outputer.openEntry(name, true) || !outputer.closeEntry())
                return SZ_ERROR_FAIL;
        }
        else
        {
            const UInt32 folder = db.FileToFolder[index];
            const bool streamed = folder != (UInt32)-1 && FolderStream::canStream(db, folder);
            RINOK(streamed ? streamFile(index, folder, name, outputer) : extractFile(index, name, outputer))
        }
        outputer.reportProgress(index, db.NumFiles);
        return SZ_OK;
    }

private:
    // The file's bytes straight from its folder's stream, each piece handed
    // on as it comes; the file counts once its CRC and, for the folder's
    // last file, the folder's end have been checked.
    SRes streamFile(UInt32 index, UInt32 folder, const std::wstring& name, IOutputer& outputer)
    {
        if (stream.folder() != folder)
        {
            // No other folder is decoded whole while this one streams.
            ISzAlloc_Free(mainAlloc, outBuffer);
            outBuffer = nullptr;
            blockIndex = 0xFFFFFFFF;
            RINOK(stream.open(db, folder, &look.vt))
            // Entries without data may sit between a folder's files, never after the last.
            lastOfFolder = db.FolderToFile[folder + 1] - 1;
            while (db.FileToFolder[lastOfFolder] != folder)
                --lastOfFolder;
        }
        if (!outputer.openEntry(name, false))
            return SZ_ERROR_FAIL;
        UInt32 crc = CRC_INIT_VAL;
        for (UInt64 left = SzArEx_GetFileSize(&db, index); left > 0;)
        {
            const Byte* data = nullptr;
            size_t size = 0;
            RINOK(stream.read(static_cast<size_t>(std::min<UInt64>(left, writePiece)), data, size))
            crc = CrcUpdate(crc, data, size);
            if (!outputer.writeData(data, static_cast<std::uint32_t>(size)))
                return SZ_ERROR_FAIL;
            left -= size;
        }
        if (SzBitWithVals_Check(&db.CRCs, index) && CRC_GET_DIGEST(crc) != db.CRCs.Vals[index])
            return SZ_ERROR_CRC;
        if (index == lastOfFolder)
            RINOK(stream.finish())
        return outputer.closeEntry() ? SZ_OK : SZ_ERROR_FAIL;
    }

    // The SDK's whole-folder decoding, for the chains that do not stream and
    // for files without data; the decoded folder is kept for its next file.
    SRes extractFile(UInt32 index, const std::wstring& name, IOutputer& outputer)
    {
        size_t offset = 0;
        size_t size = 0;
        RINOK(SzArEx_Extract(&db, &look.vt, index, &blockIndex, &outBuffer, &outBufferSize, &offset, &size,
                             mainAlloc, tempAlloc))
        if (!outputer.openEntry(name, false))
            return SZ_ERROR_FAIL;
        for (size_t done = 0; done < size;)
        {
            const size_t piece = std::min(size - done, writePiece);
            if (!outputer.writeData(outBuffer + offset + done, static_cast<std::uint32_t>(piece)))
                return SZ_ERROR_FAIL;
            done += piece;
        }
        return outputer.closeEntry() ? SZ_OK : SZ_ERROR_FAIL;
    }

    // The buffer only grows, to exactly the longest name so far.
    bool readName(UInt32 index, std::wstring& name)
    {
        const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);
        if (length > nameCapacity)
        {
            nameBuffer.reset();
            nameCapacity = 0;
            nameBuffer.reset(static_cast<UInt16*>(std::malloc(length * sizeof(UInt16))));
            if (!nameBuffer)
                return false;
            nameCapacity = length;
        }
        SzArEx_GetFileNameUtf16(&db, index, nameBuffer.get());
        // The length counts the terminating zero; the SDK's name table holds
        // no other. Copied unit by unit, so it also builds where wchar_t is wider.
        name.assign(nameBuffer.get(), nameBuffer.get() + length - 1);
        return true;
    }

    HeldBlocks heldMain;
    ISzAllocPtr mainAlloc;
    ISzAllocPtr tempAlloc;
    CLookToRead2 look{};
    CSzArEx db{};

    // The folder being streamed, if any, and its last entry.
    FolderStream stream;
    UInt32 lastOfFolder = 0;

    // The folder decoded whole, carried from one entry to the next.
    UInt32 blockIndex = 0xFFFFFFFF;
    Byte* outBuffer = nullptr;
    size_t outBufferSize = 0;

    std::unique_ptr<UInt16, FreeDeleter> nameBuffer;
    size_t nameCapacity = 0;
};

// The SDK takes every block whole, at the size the archive's header states:
// a folder it decodes whole, a dictionary. A crafted header can state
// terabytes, which a 64-bit process may well be given and then fill. No
// package needs a block near this size and a 32-bit process could not count
// on finding one, so larger requests fail as lack of memory.
constexpr size_t largestBlock = size_t{1} << 30;

void* boundedAlloc(ISzAllocPtr p, size_t size)
{
    return size <= largestBlock ? SzAlloc(p, size) : nullptr;
}

void* boundedAllocTemp(ISzAllocPtr p, size_t size)
{
    return size <= largestBlock ? SzAllocTemp(p, size) : nullptr;
}

const ISzAlloc heapAlloc = {boundedAlloc, SzFree};
const ISzAlloc heapAllocTemp = {boundedAllocTemp, SzFreeTemp};

} // namespace

bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ExtractionFailure* failure)
{
    return extractArchive(input, outputer, &heapAlloc, &heapAllocTemp, failure);
}

bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc,
                    ExtractionFailure* failure)
{
    DecodingRun run(input, mainAlloc, tempAlloc);
    SRes res = run.open();
    if (res == SZ_OK && !outputer.prepare(run.unpackedSize()))
        res = SZ_ERROR_FAIL;
    for (UInt32 i = 0; res == SZ_OK && i < run.entryCount(); ++i)
        res = run.visit(i, outputer);
    // Also after a failure: what was handed over before it is written out.
    const bool written = outputer.complete();
    if (failure != nullptr && (res != SZ_OK || !written))
        *failure = {res, res != SZ_OK ? run.currentName : std::wstring()};
    return res == SZ_OK && written;
}
