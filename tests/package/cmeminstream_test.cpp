// The in-memory package stream as the SDK's reader drives it.
#include "package/cmeminstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using package::CMemInStream;

namespace
{

const Byte bytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

SRes readFrom(CMemInStream& stream, size_t count, std::string& out)
{
    char buffer[32] = {};
    size_t size = count;
    const SRes res = stream.vt.Read(&stream.vt, buffer, &size);
    out.assign(buffer, size);
    return res;
}

TEST(CMemInStream, ReadsWithinTheDataAndRefusesAnyReadPastItsEnd)
{
    struct Case
    {
        std::uint32_t start;
        size_t count;
        SRes result;
        std::string data;     // what a successful read returns
        std::uint32_t after;  // the position afterwards
    };
    const Case cases[] = {
        {0, 4, SZ_OK, "0123", 4},
        {6, 4, SZ_OK, "6789", 10},
        {10, 0, SZ_OK, "", 10},             // zero bytes at the very end
        {10, 1, SZ_ERROR_ARCHIVE, "", 10},  // one byte there
        {7, 4, SZ_ERROR_ARCHIVE, "", 7},    // refused whole, not shortened
        {12, 0, SZ_ERROR_ARCHIVE, "", 12},  // beyond the end nothing is read
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
        CMemInStream stream(bytes, sizeof(bytes));
        stream.pos = c.start;
        std::string data;
        EXPECT_EQ(readFrom(stream, c.count, data), c.result);
        if (c.result == SZ_OK)
            EXPECT_EQ(data, c.data);
        EXPECT_EQ(stream.pos, c.after);
    }
}

TEST(CMemInStream, SeekMovesThePositionAndReportsItWithoutEverFailing)
{
    struct Case
    {
        std::uint32_t start;
        Int64 offset;
        ESzSeek origin;
        std::uint32_t after;
    };
    const Case cases[] = {
        {5, 2, SZ_SEEK_SET, 2},
        {5, 3, SZ_SEEK_CUR, 8},
        {5, -2, SZ_SEEK_CUR, 3},
        {0, 0, SZ_SEEK_END, 10},             // how the SDK learns the size
        {0, 25, SZ_SEEK_SET, 25},            // beyond the end is allowed
        {0, 0x100000003LL, SZ_SEEK_SET, 3},  // only the low 32 bits count
        {4, 7, static_cast<ESzSeek>(9), 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        CMemInStream stream(bytes, sizeof(bytes));
        stream.pos = c.start;
        Int64 offset = c.offset;
        EXPECT_EQ(stream.vt.Seek(&stream.vt, &offset, c.origin), SZ_OK);
        EXPECT_EQ(stream.pos, c.after);
        EXPECT_EQ(offset, static_cast<Int64>(c.after));
    }
}

TEST(CMemInStream, StartsAtTheBeginningAndTheSdkPointerIsTheStream)
{
    CMemInStream stream(bytes, sizeof(bytes));
    EXPECT_EQ(stream.pos, 0u);
    EXPECT_EQ(static_cast<const void*>(&stream.vt), static_cast<const void*>(&stream));
    std::string data;
    ASSERT_EQ(readFrom(stream, 3, data), SZ_OK);
    EXPECT_EQ(data, "012");
}

}  // namespace
