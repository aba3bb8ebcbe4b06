#pragma once
// The package bytes offered to the LZMA SDK as a seekable stream. A read
// that would pass the end is refused whole (SZ_ERROR_ARCHIVE) rather than
// shortened, so the stream must be read through an exact-look reader.
// Seeking never fails; it only moves the position (low 32 bits).

extern "C" {
#include "7zTypes.h"
}

#include <cstdint>

namespace package
{

struct CMemInStream
{
    // The bytes are not owned and must outlive the stream.
    CMemInStream(const Byte* data, std::uint32_t size);

    CMemInStream(const CMemInStream&) = delete;
    CMemInStream& operator=(const CMemInStream&) = delete;

    ISeekInStream vt;  // first, so the SDK's interface pointer is the stream's address
    const Byte* data;
    std::uint32_t size;
    std::uint32_t pos = 0;
};

}  // namespace package
