#include "tool/version.h"

#include "tool/strings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using tool::formatVersion;
using tool::parseVersion;
using tool::VersionNumber;
using tool::wideToUtf8;

namespace
{

struct ParseCase
{
    std::wstring text;
    VersionNumber expected;
};

TEST(ParseVersion, ReadsThreePiecesLikeWcstol)
{
    const std::vector<ParseCase> cases = {
        {L"0.1.6", {0, 1, 6}},
        {L" 1.2.3abc", {1, 2, 3}},
        {L"1..2.3", {1, 2, 3}},
        {L".1.2.3.", {1, 2, 3}},
        {L"+1.-2.\t3", {1, -2, 3}},
        {L"010.0x5.7", {10, 0, 7}},
        {L"2147483647.-2147483648.0", {2147483647, -2147483647 - 1, 0}},
        {L"1.2", {0, 0, 0}},
        {L"1.2.3.4", {0, 0, 0}},
        {L"", {0, 0, 0}},
        {L"x.y", {0, 0, 0}},  // the wrong number of pieces wins over bad pieces
    };
    for (const ParseCase& c : cases)
    {
        const VersionNumber v = parseVersion(c.text);
        EXPECT_EQ(v.major, c.expected.major) << wideToUtf8(c.text);
        EXPECT_EQ(v.minor, c.expected.minor) << wideToUtf8(c.text);
        EXPECT_EQ(v.patch, c.expected.patch) << wideToUtf8(c.text);
    }
}

TEST(ParseVersion, RejectsPiecesThatAreNotNumbers)
{
    for (const std::wstring text : {L"1.x.3", L"a.2.3", L"1.2. ", L"1.2.-", L"1.+.3", L"1.2.\u4e00"})
    {
        try
        {
            parseVersion(text);
            ADD_FAILURE() << "no error for " << wideToUtf8(text);
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "invalid stoi argument") << wideToUtf8(text);
        }
    }
}

TEST(ParseVersion, RejectsNumbersBeyondThirtyTwoBits)
{
    for (const std::wstring text : {L"2147483648.0.0", L"0.-2147483649.0", L"0.0.99999999999999999999999"})
    {
        try
        {
            parseVersion(text);
            ADD_FAILURE() << "no error for " << wideToUtf8(text);
        }
        catch (const std::out_of_range& error)
        {
            EXPECT_STREQ(error.what(), "stoi argument out of range") << wideToUtf8(text);
        }
    }
}

TEST(FormatVersion, WritesSignedDecimals)
{
    EXPECT_EQ(formatVersion({0, 1, 6}), L"0.1.6");
    EXPECT_EQ(formatVersion({}), L"0.0.0");
    EXPECT_EQ(formatVersion({-1, 2147483647, -2147483647 - 1}), L"-1.2147483647.-2147483648");
}

TEST(FormatVersion, NormalisesParsedTexts)
{
    EXPECT_EQ(formatVersion(parseVersion(L"00.01.006")), L"0.1.6");
    EXPECT_EQ(formatVersion(parseVersion(L" 1.2.3abc")), L"1.2.3");
}

}  // namespace
