#pragma once
// One 7z decoding run: every entry of an archive, in archive order, handed
// to an output object and then reported as progress. Folders in the coder
// chains 7-Zip's defaults produce are decoded as streams, a file's bytes
// handed on as they come; other folders the SDK decodes whole. Runs on the
// caller's thread; nothing of it survives the call.

extern "C" {
#include "7zTypes.h"
}

#include <string>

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
