#pragma once
// One 7z decoding run: every entry of an archive handed to an output object
// and then reported as progress. Folders in the coder chains 7-Zip's
// defaults produce are decoded as streams, a file's bytes handed on as they
// come; other folders the SDK decodes whole. Runs on the caller's thread,
// or on several (OutputLanes); nothing of it survives the call.

extern "C" {
#include "7zTypes.h"
}

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace package
{

struct IOutputer;

// True when every entry was decoded and stored. Any failure (an archive that
// is malformed, cut short or corrupt, a checksum mismatch, lack of memory, an
// entry name that isSafeEntryName refuses, a package or an entry the
// outputer refuses) ends the run at once with false; entries stored before
// stay stored, and a file counts as stored only once its CRC has matched. The
// runtime heap serves both allocators, one block at most 1 GiB: a folder
// decoded whole that unpacks to more, or a dictionary above it, fails as lack
// of memory, whatever the machine could give. A streamed folder needs no
// more than its dictionary and a fixed buffer, whatever its size.
// `input` must be positioned at the start of the archive. A failure's cause
// goes to `failure` when given.
struct ExtractionFailure
{
    SRes result = SZ_OK;  // the decoder's; SZ_OK when the outputer failed
    std::wstring entry;   // the entry it was at; empty: in the headers
};
bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ExtractionFailure* failure = nullptr);

// The same run with the caller's allocators: `mainAlloc` serves the archive
// database, a folder decoded whole, a streamed folder's dictionary and
// buffer, and the look-ahead buffer; `tempAlloc` the SDK's passing header
// buffers and the decoders' state. Everything taken is given back on every
// path.
bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc,
                    ExtractionFailure* failure = nullptr);

// Where a run on several threads puts each thread's entries.
class OutputLanes
{
public:
    // Makes ready up to `wanted` lanes (at least 1) and answers how many it
    // has; 0 fails the run.
    virtual unsigned open(unsigned wanted) = 0;
    // One lane's outputer, called on that lane's thread alone; lane 0's is
    // also the calling thread's before and after the others run.
    virtual IOutputer& lane(unsigned index) = 0;
    // On each lane's own thread but the calling one's, before its first
    // entry.
    virtual void laneStarted(unsigned index) = 0;

protected:
    ~OutputLanes() = default;
};

// What a run stored of one entry: its name as the archive gives it and, for
// a file, its size and the CRC-32 of its bytes (the archive's own, which the
// run checked, where it stores one).
struct StoredEntry
{
    std::wstring name;
    bool isFolder = false;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// The run over an archive in memory with its folders (solid blocks) decoded
// on up to `maxLanes` threads at once, the calling thread one of them, each
// folder's files in archive order on one lane. Before anything is written,
// every entry's name must pass isSafeEntryName and no two may name the same
// path (any case, either slash); lane 0 is asked prepare(), stores the
// entries without data (folders and empty files) in archive order and
// decodes the folders the SDK must decode whole, one at a time. The decoder's
// checks and the name check hold on every lane; the first failure ends every
// lane after its current entry, and the run fails as extractArchive does.
// Each lane's outputer is completed once all have ended, on the calling
// thread. With the heap's allocators, bounded as extractArchive's. When it
// succeeds, `stored`, if given, gets every entry in archive order.
bool extractArchive(const Byte* data, size_t size, OutputLanes& lanes, unsigned maxLanes,
                    ExtractionFailure* failure = nullptr, std::vector<StoredEntry>* stored = nullptr);

}  // namespace package
