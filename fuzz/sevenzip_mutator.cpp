// libFuzzer's own mutations, made to pass a 7z archive's two checksums: almost
// any change breaks the start header's CRC or the header's, and the SDK then
// refuses the input before its header parser has read a byte. After every
// mutation both are computed anew, so the parser sees what was mutated.
// Any libFuzzer target over 7z archives can link it; it is built without
// coverage instrumentation, so that only the target's own runs count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace
{

// The start header: signature and version, the CRC of the 20 bytes after it,
// then where the header lies (offset from the end of the start header, size)
// and the header's CRC.
constexpr std::size_t startHeaderSize = 32;
constexpr std::size_t startCrcAt = 8;
constexpr std::size_t offsetAt = 12;
constexpr std::size_t sizeAt = 20;
constexpr std::size_t headerCrcAt = 28;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint64_t get64(const std::uint8_t* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

void put(std::uint8_t* p, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i, value >>= 8)
        p[i] = static_cast<std::uint8_t>(value);
}

struct Header
{
    std::size_t start = 0;
    std::size_t size = 0;
};

// Where the start header places the header, if that lies wholly in the input.
bool findHeader(const std::uint8_t* data, std::size_t size, Header& header)
{
    if (size < startHeaderSize)
        return false;
    const std::uint64_t offset = get64(data + offsetAt);
    const std::uint64_t length = get64(data + sizeAt);
    const std::size_t room = size - startHeaderSize;
    if (offset > room || length > room - offset)
        return false;
    header = {startHeaderSize + static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
    return true;
}

// 7-Zip writes the header last, where it can grow and shrink in place.
bool findHeaderAtEnd(const std::uint8_t* data, std::size_t size, Header& header)
{
    return findHeader(data, size, header) && header.start + header.size == size;
}

void seal(std::uint8_t* data, std::size_t size)
{
    Header header;
    if (findHeader(data, size, header))
        put(data + headerCrcAt, crc32(data + header.start, header.size), 4);
    if (size >= startHeaderSize)
        put(data + startCrcAt, crc32(data + offsetAt, startHeaderSize - offsetAt), 4);
}

}  // namespace

// Three times in four the header alone, where the parser's cases lie; its
// stated size follows what the mutation made of it. Otherwise anything,
// the packed streams and the start header's own fields included.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed)
{
    std::minstd_rand random(seed);
    Header header;
    if (findHeaderAtEnd(data, size, header) && header.start < maxSize && random() % 4 != 0)
    {
        const std::size_t length = LLVMFuzzerMutate(data + header.start, header.size, maxSize - header.start);
        put(data + sizeAt, length, 8);
        size = header.start + length;
    }
    else
    {
        size = LLVMFuzzerMutate(data, size, maxSize);
    }
    seal(data, size);
    return size;
}

// The first archive's packed streams and the start of its header, then the
// rest of the second one's header: properties of two archives meet. Inputs
// that are no such archives are left to the other mutations (0).
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t maxOutSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    Header first;
    Header second;
    if (!findHeaderAtEnd(data1, size1, first) || !findHeaderAtEnd(data2, size2, second))
        return 0;
    const std::size_t kept = first.start + random() % (first.size + 1);
    const std::size_t from = second.start + random() % (second.size + 1);
    const std::size_t size = kept + (size2 - from);
    if (size > maxOutSize)
        return 0;
    std::memcpy(out, data1, kept);
    std::memcpy(out + kept, data2 + from, size2 - from);
    put(out + sizeAt, size - first.start, 8);
    seal(out, size);
    return size;
}
