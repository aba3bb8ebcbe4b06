#include "package/extract_archive.h"

#include "package/cmeminstream.h"
#include "package/entry_name.h"
#include "package/folder_stream.h"
#include "package/ioutputer.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace package
{

namespace
{

constexpr size_t lookBufferSize = 1 << 14;
// A file's bytes are handed on at most this much at a time.
constexpr size_t writePiece = 1 << 18;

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

// The archive's database, opened once; read by every lane afterwards and
// changed by none. Released however the run ends.
class ArchiveIndex
{
public:
    ArchiveIndex(ISeekInStreamPtr input, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc)
        : heldMain(mainAlloc), mainAlloc(heldMain.alloc()), tempAlloc(tempAlloc)
    {
        // Exact look: the reader asks its source for no more than the decoder
        // needs, which an in-memory source that refuses reads past its end requires.
        LookToRead2_CreateVTable(&look, False);
        LookToRead2_INIT(&look);
        look.realStream = input;
        CrcGenerateTable();
        SzArEx_Init(&db);
    }

    ~ArchiveIndex()
    {
        SzArEx_Free(&db, mainAlloc);
        ISzAlloc_Free(mainAlloc, look.buf);
    }

    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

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

    const CSzArEx& database() const { return db; }

    UInt32 entryCount() const { return db.NumFiles; }

    UInt64 unpackedSize() const { return db.NumFiles == 0 ? 0 : db.UnpackPositions[db.NumFiles]; }

    // Copied unit by unit, so it also builds where wchar_t is wider. The
    // length counts the terminating zero; the SDK's name table holds no other.
    bool readName(UInt32 index, std::wstring& name, std::vector<UInt16>& buffer) const
    {
        const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);
        if (length == 0)
        {
            name.clear();
            return true;
        }
        try
        {
            buffer.resize(length);
            SzArEx_GetFileNameUtf16(&db, index, buffer.data());
            name.assign(buffer.begin(), buffer.end() - 1);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }

private:
    HeldBlocks heldMain;
    ISzAllocPtr mainAlloc;
    ISzAllocPtr tempAlloc;
    CLookToRead2 look{};
    CSzArEx db{};
};

// One lane's decoding: its own reader of the archive, the folder it
// streams and the folder the SDK decoded whole, which carry from one entry
// to the next. Released however the run ends.
class EntryDecoder
{
public:
    // The name of the entry visited last, for the log of a failure.
    std::wstring currentName;

    EntryDecoder(const CSzArEx& db, ISeekInStreamPtr input, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc)
        : db(db), heldMain(mainAlloc), mainAlloc(heldMain.alloc()), tempAlloc(tempAlloc),
          stream(this->mainAlloc, tempAlloc)
    {
        LookToRead2_CreateVTable(&look, False);
        LookToRead2_INIT(&look);
        look.realStream = input;
    }

    ~EntryDecoder()
    {
        ISzAlloc_Free(mainAlloc, outBuffer);
        ISzAlloc_Free(mainAlloc, look.buf);
    }

    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    SRes open()
    {
        look.buf = static_cast<Byte*>(ISzAlloc_Alloc(mainAlloc, lookBufferSize));
        if (look.buf == nullptr)
            return SZ_ERROR_MEM;
        look.bufSize = lookBufferSize;
        return SZ_OK;
    }

    // Where each file's CRC-32 goes, by entry index; none when null. Lanes
    // write only their own entries' places.
    std::vector<std::uint32_t>* crcs = nullptr;

    SRes visit(UInt32 index, const std::wstring& name, IOutputer& outputer)
    {
        currentName = name;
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
        keepCrc(index, CRC_GET_DIGEST(crc));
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
        RINOK(SzArEx_Extract(&db, &look.vt, index, &blockIndex, &outBuffer, &outBufferSize, &offset, &size, mainAlloc,
                             tempAlloc))
        if (!outputer.openEntry(name, false))
            return SZ_ERROR_FAIL;
        // The SDK checked a stored CRC; the bytes give it where none is stored.
        keepCrc(index, size == 0 ? 0 : CrcCalc(outBuffer + offset, size));
        for (size_t done = 0; done < size;)
        {
            const size_t piece = std::min(size - done, writePiece);
            if (!outputer.writeData(outBuffer + offset + done, static_cast<std::uint32_t>(piece)))
                return SZ_ERROR_FAIL;
            done += piece;
        }
        return outputer.closeEntry() ? SZ_OK : SZ_ERROR_FAIL;
    }

    void keepCrc(UInt32 index, std::uint32_t crc)
    {
        if (crcs != nullptr)
            (*crcs)[index] = crc;
    }

    const CSzArEx& db;
    HeldBlocks heldMain;
    ISzAllocPtr mainAlloc;
    ISzAllocPtr tempAlloc;
    CLookToRead2 look{};

    // The folder being streamed, if any, and its last entry.
    FolderStream stream;
    UInt32 lastOfFolder = 0;

    // The folder decoded whole, carried from one entry to the next.
    UInt32 blockIndex = 0xFFFFFFFF;
    Byte* outBuffer = nullptr;
    size_t outBufferSize = 0;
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

// A run whose folders are shared out among lanes: each lane a thread, the
// calling thread lane 0, with its own reader of the same bytes, its own
// decoder and its own outputer; the archive's index is read once, by all.
class LanedRun
{
public:
    LanedRun(const Byte* data, size_t size, OutputLanes& lanes)
        : data(data), size(static_cast<std::uint32_t>(std::min<size_t>(size, UINT32_MAX))), lanes(lanes),
          indexStream(data, this->size), index(&indexStream.vt, &heapAlloc, &heapAllocTemp)
    {
    }

    LanedRun(const LanedRun&) = delete;
    LanedRun& operator=(const LanedRun&) = delete;

    SRes run(unsigned maxLanes)
    {
        RINOK(index.open())
        RINOK(readNames())
        sortFolders();
        const auto wanted = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(maxLanes, streamed.size())));
        opened = lanes.open(wanted);
        if (opened == 0)
            return SZ_ERROR_FAIL;
        IOutputer& first = lanes.lane(0);
        if (!first.prepare(index.unpackedSize()))
            return SZ_ERROR_FAIL;
        CMemInStream stream(data, size);
        EntryDecoder decoder(index.database(), &stream.vt, &heapAlloc, &heapAllocTemp);
        decoder.crcs = &crcs;
        RINOK(decoder.open())
        if (const SRes stored = storeEntriesWithoutData(decoder, first); stored != SZ_OK)
            return fail(stored, decoder.currentName);

        std::vector<std::thread> others;
        for (unsigned lane = 1; lane < opened; ++lane)
        {
            try
            {
                others.emplace_back([this, lane] { runLane(lane); });
            }
            catch (const std::system_error&)
            {
                break;  // the lanes that run take every folder between them
            }
        }
        decodeFolders(decoder, first, true);
        for (std::thread& other : others)
            other.join();
        const std::lock_guard<std::mutex> guard(failureLock);
        return firstResult;
    }

    // Every lane's outputer that was made ready, completed once all have ended.
    bool complete()
    {
        bool written = true;
        for (unsigned lane = 0; lane < opened; ++lane)
            written = lanes.lane(lane).complete() && written;
        return written;
    }

    // Every entry as stored; meaningful once the run has succeeded.
    std::vector<StoredEntry> storedEntries() const
    {
        const CSzArEx& db = index.database();
        std::vector<StoredEntry> entries;
        entries.reserve(names.size());
        for (UInt32 i = 0; i < names.size(); ++i)
        {
            const bool isFolder = SzArEx_IsDir(&db, i) != 0;
            entries.push_back({names[i], isFolder, isFolder ? 0 : SzArEx_GetFileSize(&db, i), crcs[i]});
        }
        return entries;
    }

    std::wstring failedEntry()
    {
        const std::lock_guard<std::mutex> guard(failureLock);
        return firstEntry;
    }

private:
    // Every entry's name, each safe and none twice: two entries for one path
    // would race for it on two lanes.
    SRes readNames()
    {
        std::vector<UInt16> buffer;
        std::unordered_set<std::wstring> seen;
        try
        {
            names.resize(index.entryCount());
            crcs.assign(index.entryCount(), 0);
            for (UInt32 i = 0; i < index.entryCount(); ++i)
            {
                if (!index.readName(i, names[i], buffer))
                    return SZ_ERROR_MEM;
                std::wstring path = names[i];
                for (wchar_t& unit : path)
                    unit = unit == L'/' ? L'\\' : (unit >= L'A' && unit <= L'Z' ? unit - L'A' + L'a' : unit);
                if (!isSafeEntryName(names[i]) || !seen.insert(std::move(path)).second)
                    return fail(SZ_ERROR_ARCHIVE, names[i]);
            }
        }
        catch (const std::bad_alloc&)
        {
            return SZ_ERROR_MEM;
        }
        return SZ_OK;
    }

    // The largest folders first, so that no lane is left with a large one
    // at the end.
    void sortFolders()
    {
        const CSzArEx& db = index.database();
        // Without files the SDK maps no folder to any: there is nothing to decode.
        if (db.NumFiles == 0)
            return;
        for (UInt32 folder = 0; folder < db.db.NumFolders; ++folder)
            (FolderStream::canStream(db, folder) ? streamed : whole).push_back(folder);
        std::stable_sort(streamed.begin(), streamed.end(), [&db](UInt32 a, UInt32 b) {
            return SzAr_GetFolderUnpackSize(&db.db, a) > SzAr_GetFolderUnpackSize(&db.db, b);
        });
    }

    // Folders and empty files, in archive order, before any lane writes a
    // file into them.
    SRes storeEntriesWithoutData(EntryDecoder& decoder, IOutputer& outputer)
    {
        const CSzArEx& db = index.database();
        for (UInt32 i = 0; i < db.NumFiles && !stopped; ++i)
            if (db.FileToFolder[i] == (UInt32)-1)
                RINOK(decoder.visit(i, names[i], outputer))
        return SZ_OK;
    }

    void runLane(unsigned lane)
    {
        try
        {
            lanes.laneStarted(lane);
            CMemInStream stream(data, size);
            EntryDecoder decoder(index.database(), &stream.vt, &heapAlloc, &heapAllocTemp);
            decoder.crcs = &crcs;
            if (const SRes ready = decoder.open(); ready != SZ_OK)
            {
                fail(ready, {});
                return;
            }
            decodeFolders(decoder, lanes.lane(lane), false);
        }
        catch (const std::bad_alloc&)
        {
            fail(SZ_ERROR_MEM, {});
        }
    }

    // One lane's share: lane 0 first decodes the folders the SDK decodes
    // whole, then every lane takes the next streamed folder until none is
    // left or a lane has failed.
    void decodeFolders(EntryDecoder& decoder, IOutputer& outputer, bool takesWhole)
    {
        if (takesWhole)
            for (const UInt32 folder : whole)
                if (!decodeFolder(folder, decoder, outputer))
                    return;
        for (size_t next = nextStreamed++; next < streamed.size(); next = nextStreamed++)
            if (!decodeFolder(streamed[next], decoder, outputer))
                return;
    }

    bool decodeFolder(UInt32 folder, EntryDecoder& decoder, IOutputer& outputer)
    {
        const CSzArEx& db = index.database();
        for (UInt32 i = db.FolderToFile[folder]; i < db.FolderToFile[folder + 1]; ++i)
        {
            if (stopped)
                return false;
            if (db.FileToFolder[i] != folder)
                continue;
            if (const SRes res = decoder.visit(i, names[i], outputer); res != SZ_OK)
            {
                fail(res, decoder.currentName);
                return false;
            }
        }
        return true;
    }

    SRes fail(SRes res, const std::wstring& entry)
    {
        const std::lock_guard<std::mutex> guard(failureLock);
        if (firstResult == SZ_OK)
        {
            firstResult = res;
            firstEntry = entry;
        }
        stopped = true;
        return firstResult;
    }

    const Byte* data;
    std::uint32_t size;
    OutputLanes& lanes;
    CMemInStream indexStream;
    ArchiveIndex index;
    std::vector<std::wstring> names;      // every entry's, checked before any is stored
    std::vector<std::uint32_t> crcs;      // every file's, by entry, as each lane decodes it
    std::vector<UInt32> streamed;         // the folders any lane may take, the largest first
    std::vector<UInt32> whole;            // the folders the SDK decodes whole: lane 0's, one at a time
    std::atomic<size_t> nextStreamed{0};  // the next of `streamed` to be taken
    std::atomic<bool> stopped{false};     // a lane has failed: the others stop after their entry
    std::mutex failureLock;
    SRes firstResult = SZ_OK;  // under failureLock
    std::wstring firstEntry;   // under failureLock
    unsigned opened = 0;       // the lanes the outputs made ready
};

}  // namespace

bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ExtractionFailure* failure)
{
    return extractArchive(input, outputer, &heapAlloc, &heapAllocTemp, failure);
}

bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc,
                    ExtractionFailure* failure)
{
    ArchiveIndex index(input, mainAlloc, tempAlloc);
    EntryDecoder decoder(index.database(), input, mainAlloc, tempAlloc);
    SRes res = index.open();
    if (res == SZ_OK)
        res = decoder.open();
    if (res == SZ_OK && !outputer.prepare(index.unpackedSize()))
        res = SZ_ERROR_FAIL;
    std::wstring name;
    std::vector<UInt16> nameBuffer;
    for (UInt32 i = 0; res == SZ_OK && i < index.entryCount(); ++i)
        res = index.readName(i, name, nameBuffer) ? decoder.visit(i, name, outputer) : SZ_ERROR_MEM;
    // Also after a failure: what was handed over before it is written out.
    const bool written = outputer.complete();
    if (failure != nullptr && (res != SZ_OK || !written))
        *failure = {res, res != SZ_OK ? decoder.currentName : std::wstring()};
    return res == SZ_OK && written;
}

bool extractArchive(const Byte* data, size_t size, OutputLanes& lanes, unsigned maxLanes, ExtractionFailure* failure,
                    std::vector<StoredEntry>* stored)
{
    LanedRun run(data, size, lanes);
    const SRes res = run.run(maxLanes);
    const bool written = run.complete();
    if (failure != nullptr && (res != SZ_OK || !written))
        *failure = {res, res != SZ_OK ? run.failedEntry() : std::wstring()};
    if (res != SZ_OK || !written)
        return false;
    if (stored != nullptr)
        *stored = run.storedEntries();
    return true;
}

}  // namespace package
