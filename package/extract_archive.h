#pragma once
// One 7z decoding run: every entry of an archive, in archive order, handed
// to an output object and then reported as progress. Runs on the caller's
// thread; nothing of it survives the call.

extern "C" {
#include "7zTypes.h"
}

struct IOutputer;

// True when every entry was decoded and stored. Any failure (an archive that
// is malformed, cut short or corrupt, a checksum mismatch, lack of memory, an
// entry name that isSafeEntryName refuses, an entry the outputer refuses)
// ends the run at once with false; entries stored before stay stored. The
// runtime heap serves both allocators, one block at most 1 GiB: a folder that
// unpacks to more fails as lack of memory, whatever the machine could give.
// `input` must be positioned at the start of the archive.
bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer);

// The same run with the caller's allocators: `mainAlloc` serves the archive
// database, the decoded folder and the look-ahead buffer, `tempAlloc` the
// SDK's passing header buffers. Everything taken is given back on every path.
bool extractArchive(ISeekInStreamPtr input, IOutputer& outputer, ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc);
