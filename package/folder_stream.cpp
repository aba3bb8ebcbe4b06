#include "package/folder_stream.h"

extern "C" {
#include "7zCrc.h"
#include "Bra.h"
#include "CpuArch.h"
}

#include <algorithm>
#include <cstring>

namespace package
{

namespace
{

constexpr UInt32 copyMethod = 0;
constexpr UInt32 lzmaMethod = 0x30101;
constexpr UInt32 lzma2Method = 0x21;

constexpr UInt32 noFilter = 0;
constexpr UInt32 x86Filter = 0x3030103;
constexpr UInt32 ppcFilter = 0x3030205;
constexpr UInt32 ia64Filter = 0x3030401;
constexpr UInt32 armFilter = 0x3030501;
constexpr UInt32 armtFilter = 0x3030701;
constexpr UInt32 sparcFilter = 0x3030805;
constexpr UInt32 arm64Filter = 0xa;
constexpr UInt32 riscvFilter = 0xb;

// As much packed data as the SDK's own folder decoding looks at in one go.
constexpr size_t lookAhead = size_t{1} << 18;
// Decoded, filtered and handed on per round; also the most one decoding
// step produces.
constexpr size_t bufferSize = size_t{1} << 18;

z7_Func_BranchConv riscConverter(UInt32 filter)
{
    switch (filter)
    {
        case ppcFilter:
            return Z7_BRANCH_CONV_DEC(PPC);
        case ia64Filter:
            return Z7_BRANCH_CONV_DEC(IA64);
        case armFilter:
            return Z7_BRANCH_CONV_DEC(ARM);
        case armtFilter:
            return Z7_BRANCH_CONV_DEC(ARMT);
        case sparcFilter:
            return Z7_BRANCH_CONV_DEC(SPARC);
        case arm64Filter:
            return Z7_BRANCH_CONV_DEC(ARM64);
        case riscvFilter:
            return Z7_BRANCH_CONV_DEC(RISCV);
        default:
            return nullptr;
    }
}

bool isMainMethod(const CSzCoderInfo& coder)
{
    return coder.NumStreams == 1
        && (coder.MethodID == copyMethod || coder.MethodID == lzmaMethod || coder.MethodID == lzma2Method);
}

struct Chain
{
    UInt32 method = 0;
    const Byte* props = nullptr;
    unsigned propsSize = 0;
    UInt32 filter = noFilter;
    UInt32 pc = 0;
};

// The branch filter's start address, from properties the SDK's decoder takes;
// false for any it refuses.
bool readFilter(const CSzCoderInfo& coder, const Byte* props, Chain& chain)
{
    chain.filter = coder.MethodID;
    if (chain.filter == x86Filter)
        return coder.PropsSize == 0;
    if (riscConverter(chain.filter) == nullptr)
        return false;
    if (chain.filter != arm64Filter && chain.filter != riscvFilter)
        return coder.PropsSize == 0;
    if (coder.PropsSize == 0)
        return true;
    if (coder.PropsSize != 4)
        return false;
    chain.pc = GetUi32(props + coder.PropsOffset);
    return (chain.pc & (chain.filter == arm64Filter ? 3u : 1u)) == 0;
}

// The folder's coders as the SDK reads them; false for anything but one main
// coder on the folder's one packed stream, optionally followed by one branch
// filter.
bool readChain(const CSzAr& ar, UInt32 folderIndex, Chain& chain)
{
    const Byte* data = ar.CodersData + ar.FoCodersOffsets[folderIndex];
    CSzData sd = {data, ar.FoCodersOffsets[folderIndex + 1] - ar.FoCodersOffsets[folderIndex]};
    CSzFolder folder;
    if (SzGetNextFolderItem(&folder, &sd) != SZ_OK || sd.Size != 0
        || folder.UnpackStream != ar.FoToMainUnpackSizeIndex[folderIndex])
        return false;
    if (folder.NumCoders < 1 || folder.NumCoders > 2 || !isMainMethod(folder.Coders[0]) || folder.NumPackStreams != 1
        || folder.PackStreams[0] != 0)
        return false;
    chain.method = folder.Coders[0].MethodID;
    chain.props = data + folder.Coders[0].PropsOffset;
    chain.propsSize = folder.Coders[0].PropsSize;
    if (folder.NumCoders == 1)
        return folder.NumBonds == 0;
    return folder.Coders[1].NumStreams == 1 && folder.NumBonds == 1 && folder.Bonds[0].InIndex == 1
        && folder.Bonds[0].OutIndex == 0 && readFilter(folder.Coders[1], data, chain);
}

}  // namespace

FolderStream::FolderStream(ISzAllocPtr mainAlloc, ISzAllocPtr tempAlloc)
    : mainAlloc(mainAlloc), tempAlloc(tempAlloc){LzmaDec_CONSTRUCT(&lzma) Lzma2Dec_CONSTRUCT(&lzma2)}

      FolderStream::~FolderStream()
{
    release();
}

bool FolderStream::canStream(const CSzArEx& db, UInt32 folderIndex)
{
    Chain chain;
    return readChain(db.db, folderIndex, chain);
}

SRes FolderStream::open(const CSzArEx& db, UInt32 index, ILookInStreamPtr stream)
{
    release();
    Chain chain;
    if (!readChain(db.db, index, chain))
        return SZ_ERROR_UNSUPPORTED;
    folderIndex = index;
    input = stream;
    method = chain.method;
    filter = chain.filter;
    pc = chain.pc;
    x86State = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    const UInt64* positions = db.db.PackPositions + db.db.FoStartPackStreamIndex[index];
    packLeft = positions[1] - positions[0];
    unpackSize = SzAr_GetFolderUnpackSize(&db.db, index);
    produced = 0;
    pulled = 0;
    delivered = 0;
    coderEnded = false;
    readPos = readyEnd = filled = 0;
    checkCrc = SzBitWithVals_Check(&db.db.FolderCRCs, index);
    expectedCrc = checkCrc ? db.db.FolderCRCs.Vals[index] : 0;
    crc = CRC_INIT_VAL;

    buffer = static_cast<Byte*>(ISzAlloc_Alloc(mainAlloc, bufferSize));
    if (buffer == nullptr)
        return SZ_ERROR_MEM;
    RINOK(LookInStream_SeekTo(input, db.dataPos + positions[0]))
    if (method == copyMethod)
        return packLeft == unpackSize ? SZ_OK : SZ_ERROR_DATA;

    CLzmaDec& decoder = method == lzma2Method ? lzma2.decoder : lzma;
    if (method == lzma2Method)
    {
        if (chain.propsSize != 1)
            return SZ_ERROR_DATA;
        RINOK(Lzma2Dec_AllocateProbs(&lzma2, chain.props[0], tempAlloc))
    }
    else
    {
        RINOK(LzmaDec_AllocateProbs(&lzma, chain.props, chain.propsSize, tempAlloc))
    }
    // The whole dictionary, or the whole folder when that is smaller: then
    // nothing ever wraps, as in the SDK's folder-sized buffer.
    const auto dictionarySize = static_cast<SizeT>(std::min<UInt64>(decoder.prop.dicSize, unpackSize));
    if (dictionarySize != 0)
    {
        dictionary = static_cast<Byte*>(ISzAlloc_Alloc(mainAlloc, dictionarySize));
        if (dictionary == nullptr)
            return SZ_ERROR_MEM;
    }
    decoder.dic = dictionary;
    decoder.dicBufSize = dictionarySize;
    if (method == lzma2Method)
        Lzma2Dec_Init(&lzma2);
    else
        LzmaDec_Init(&lzma);
    return SZ_OK;
}

// One round of the SDK's folder decoding loop (SzDecodeLzma, SzDecodeLzma2),
// with the output bounded by the dictionary and by one buffer's worth: only
// the round that reaches the folder's end asks the decoder to end there.
SRes FolderStream::decodeStep()
{
    CLzmaDec& decoder = method == lzma2Method ? lzma2.decoder : lzma;
    const void* in = nullptr;
    size_t look = static_cast<size_t>(std::min<UInt64>(lookAhead, packLeft));
    RINOK(ILookInStream_Look(input, &in, &look))

    // Everything decoded before has been pulled, so the dictionary may wrap.
    if (decoder.dicPos == decoder.dicBufSize)
        decoder.dicPos = 0;
    const SizeT start = decoder.dicPos;
    delivered = start;
    const UInt64 left = unpackSize - produced;
    const SizeT room = std::min<SizeT>(decoder.dicBufSize - start, bufferSize);
    const bool toTheEnd = left <= room;
    const SizeT limit = start + (toTheEnd ? static_cast<SizeT>(left) : room);
    const ELzmaFinishMode mode = toTheEnd ? LZMA_FINISH_END : LZMA_FINISH_ANY;

    SizeT inProcessed = look;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes res = method == lzma2Method
        ? Lzma2Dec_DecodeToDic(&lzma2, limit, static_cast<const Byte*>(in), &inProcessed, mode, &status)
        : LzmaDec_DecodeToDic(&lzma, limit, static_cast<const Byte*>(in), &inProcessed, mode, &status);
    packLeft -= inProcessed;
    produced += decoder.dicPos - start;
    RINOK(res)

    if (status == LZMA_STATUS_FINISHED_WITH_MARK)
    {
        coderEnded = true;
        return produced == unpackSize && packLeft == 0 ? SZ_OK : SZ_ERROR_DATA;
    }
    if (method == lzmaMethod && produced == unpackSize && packLeft == 0
        && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
    {
        coderEnded = true;
        return SZ_OK;
    }
    if (inProcessed == 0 && decoder.dicPos == start)
        return SZ_ERROR_DATA;
    return ILookInStream_Skip(input, inProcessed);
}

// The main coder's next bytes, until `capacity` or the folder's end.
SRes FolderStream::pull(Byte* dest, size_t capacity, size_t& got)
{
    got = 0;
    while (got < capacity)
    {
        if (method == copyMethod)
        {
            if (produced == unpackSize)
                return SZ_OK;
            const void* in = nullptr;
            size_t size
                = static_cast<size_t>(std::min<UInt64>(std::min(lookAhead, capacity - got), unpackSize - produced));
            RINOK(ILookInStream_Look(input, &in, &size))
            if (size == 0)
                return SZ_ERROR_INPUT_EOF;
            std::memcpy(dest + got, in, size);
            got += size;
            produced += size;
            RINOK(ILookInStream_Skip(input, size))
            continue;
        }

        const CLzmaDec& decoder = method == lzma2Method ? lzma2.decoder : lzma;
        if (delivered < decoder.dicPos)
        {
            const size_t size = std::min<size_t>(decoder.dicPos - delivered, capacity - got);
            std::memcpy(dest + got, decoder.dic + delivered, size);
            delivered += size;
            got += size;
            continue;
        }
        if (produced == unpackSize)
            return SZ_OK;
        RINOK(decodeStep())
    }
    return SZ_OK;
}

// Fills the buffer behind what still waits for the filter and converts what
// the filter can; at the folder's end, what it leaves stays as it is, as
// after the SDK's one call over the whole folder.
SRes FolderStream::refill()
{
    std::memmove(buffer, buffer + readyEnd, filled - readyEnd);
    filled -= readyEnd;
    readPos = readyEnd = 0;
    size_t got = 0;
    RINOK(pull(buffer + filled, bufferSize - filled, got))
    filled += got;
    pulled += got;
    readyEnd = filter == noFilter ? filled : convert(buffer, filled);
    if (pulled == unpackSize)
        readyEnd = filled;
    return SZ_OK;
}

size_t FolderStream::convert(Byte* data, size_t size)
{
    const Byte* end = filter == x86Filter ? z7_BranchConvSt_X86_Dec(data, size, pc, &x86State)
                                          : riscConverter(filter)(data, size, pc);
    const auto done = static_cast<size_t>(end - data);
    pc += static_cast<UInt32>(done);
    return done;
}

SRes FolderStream::read(size_t wanted, const Byte*& data, size_t& got)
{
    got = 0;
    if (wanted == 0)
        return SZ_OK;
    if (readPos == readyEnd)
    {
        RINOK(refill())
        if (readPos == readyEnd)
            return SZ_ERROR_FAIL;
    }
    data = buffer + readPos;
    got = std::min(wanted, readyEnd - readPos);
    readPos += got;
    if (checkCrc)
        crc = CrcUpdate(crc, data, got);
    return SZ_OK;
}

// The files of a folder cover it exactly (SzArEx_Open sees to that), so by
// now every byte has been read.
SRes FolderStream::finish()
{
    SRes res = SZ_OK;
    while (res == SZ_OK && method != copyMethod && !coderEnded)
        res = decodeStep();
    if (res == SZ_OK && checkCrc && CRC_GET_DIGEST(crc) != expectedCrc)
        res = SZ_ERROR_CRC;
    release();
    return res;
}

void FolderStream::release()
{
    ISzAlloc_Free(mainAlloc, dictionary);
    dictionary = nullptr;
    ISzAlloc_Free(mainAlloc, buffer);
    buffer = nullptr;
    // Only the probabilities came from the decoders' own allocation.
    lzma.dic = lzma2.decoder.dic = nullptr;
    LzmaDec_FreeProbs(&lzma, tempAlloc);
    Lzma2Dec_FreeProbs(&lzma2, tempAlloc);
    folderIndex = (UInt32)-1;
}

}  // namespace package
