#pragma once
// One folder (solid block) of a 7z archive decoded as a stream, for the coder
// chains 7-Zip's defaults produce: LZMA, LZMA2 or Copy, alone or followed by
// one branch filter (x86, ARM64, ARM, ARMT, PPC, SPARC, IA64, RISC-V). Its
// memory is the coder's dictionary (never more than the folder's size) and a
// fixed buffer, however large the folder. Each step does what the SDK's
// whole-folder decoding does at the same place in the data and fails the same
// way. The thread of the decoding run; nothing else may move the look-ahead
// reader between open() and finish().

extern "C" {
#include "7z.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
}

#include <cstddef>

namespace package
{

class FolderStream
{
public:
    // The dictionary and the buffer come from `mainAlloc`, the coder's
    // state from `tempAlloc`, as in the SDK's own folder decoding.
    FolderStream(ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc);
    ~FolderStream();

    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;

    // True when the folder's coder chain is one of those above; any other
    // (BCJ2, Delta, PPMd, ...) needs the SDK's whole-folder decoding.
    static bool canStream(const CSzArEx& db, UInt32 folderIndex);

    // Starts on a folder canStream accepts, at its packed data in `input`.
    SRes open(const CSzArEx& db, UInt32 folderIndex, ILookInStreamPtr input);

    // The folder's next unpacked bytes: `data` gets up to `wanted` of them
    // (at least one when `wanted` is not 0), valid until the next call.
    // SZ_ERROR_FAIL when the folder holds no more.
    SRes read(size_t wanted, const Byte*& data, size_t& got);

    // After the folder's last byte has been read: its packed data must end
    // where the folder says, and its CRC, where stored, match. The folder is
    // let go of whatever the answer.
    SRes finish();

    // The folder taken by open(), until finish(); (UInt32)-1 when none.
    UInt32 folder() const { return folderIndex; }

private:
    SRes decodeStep();
    SRes pull(Byte* dest, size_t capacity, size_t& got);
    SRes refill();
    size_t convert(Byte* data, size_t size);
    void release();

    ISzAllocPtr mainAlloc;
    ISzAllocPtr tempAlloc;
    ILookInStreamPtr input = nullptr;
    UInt32 folderIndex = (UInt32)-1;

    // The main coder: what it still has to read and to give.
    UInt32 method = 0;
    CLzmaDec lzma{};
    CLzma2Dec lzma2{};
    bool coderEnded = false;
    UInt64 packLeft = 0;
    UInt64 unpackSize = 0;
    UInt64 produced = 0;
    SizeT delivered = 0;  // dictionary position up to which bytes have been pulled
    Byte* dictionary = nullptr;

    // The branch filter, if any, keeps its state between calls.
    UInt32 filter = 0;
    UInt32 pc = 0;
    UInt32 x86State = 0;

    // Pulled bytes: [readPos, readyEnd) converted and not yet read,
    // [readyEnd, filled) still waiting for the filter's look-ahead.
    Byte* buffer = nullptr;
    size_t readPos = 0;
    size_t readyEnd = 0;
    size_t filled = 0;
    UInt64 pulled = 0;

    bool checkCrc = false;
    UInt32 crc = 0;
    UInt32 expectedCrc = 0;
};

}  // namespace package
