#include "package/cmeminstream.h"

#include <cstring>
#include <type_traits>

namespace package
{

static_assert(std::is_standard_layout_v<CMemInStream>, "the SDK's interface must sit at the stream's address");

namespace
{

CMemInStream& streamOf(ISeekInStreamPtr p)
{
    // The SDK hands back the interface it was given; the stream itself is not const.
    return *const_cast<CMemInStream*>(reinterpret_cast<const CMemInStream*>(p));
}

SRes memRead(ISeekInStreamPtr p, void* buffer, size_t* count)
{
    CMemInStream& stream = streamOf(p);
    if (stream.pos > stream.size || *count > stream.size - stream.pos)
        return SZ_ERROR_ARCHIVE;
    if (*count != 0)
        std::memcpy(buffer, stream.data + stream.pos, *count);
    stream.pos += static_cast<std::uint32_t>(*count);
    return SZ_OK;
}

SRes memSeek(ISeekInStreamPtr p, Int64* offset, ESzSeek origin)
{
    CMemInStream& stream = streamOf(p);
    const auto low = static_cast<std::uint32_t>(*offset);
    switch (origin)
    {
        case SZ_SEEK_SET:
            stream.pos = low;
            break;
        case SZ_SEEK_CUR:
            stream.pos += low;
            break;
        case SZ_SEEK_END:
            stream.pos = stream.size;
            break;
    }
    *offset = stream.pos;
    return SZ_OK;
}

}  // namespace

CMemInStream::CMemInStream(const Byte* data, std::uint32_t size) : vt{&memRead, &memSeek}, data(data), size(size) {}

}  // namespace package
