#include "tool/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tool::ansiToWide;
using tool::endsWith;
using tool::replaceAll;
using tool::splitString;
using tool::toLowerCopy;
using tool::utf8ToWide;
using tool::wideToUtf8;

namespace
{

// U+4E2D U+6587 U+8DEF U+5F84 ("中文路径") and U+1D11E (a surrogate pair).
const std::wstring chineseWide = L"\u4e2d\u6587\u8def\u5f84";
const std::string chineseUtf8 = "\xe4\xb8\xad\xe6\x96\x87\xe8\xb7\xaf\xe5\xbe\x84";
const std::wstring clefWide = L"\xd834\xdd1e";
const std::string clefUtf8 = "\xf0\x9d\x84\x9e";

struct Utf8Case
{
    const char* name;
    std::string utf8;
    int length;
    std::wstring wide;
};

TEST(Utf8ToWide, ConvertsTheGivenUnits)
{
    const std::string embedded("a\0b", 3);
    const std::vector<Utf8Case> cases = {
        {"chinese, up to the NUL", chineseUtf8, -1, chineseWide},
        {"chinese, explicit length", chineseUtf8, static_cast<int>(chineseUtf8.size()), chineseWide},
        {"first two characters only", chineseUtf8, 6, chineseWide.substr(0, 2)},
        {"surrogate pair", clefUtf8, -1, clefWide},
        {"empty up to the NUL", "", -1, L""},
        {"zero length", "abc", 0, L""},
        {"embedded NUL kept with a length", embedded, 3, std::wstring(L"a\0b", 3)},
        {"NUL ends a measured text", embedded, -1, L"a"},
        {"invalid byte replaced",
         "a\xff"
         "b",
         -1,
         L"a\xfffd"
         L"b"},
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(utf8ToWide(c.utf8.c_str(), c.length), c.wide) << c.name;
}

TEST(WideToUtf8, ConvertsTheGivenUnits)
{
    const std::wstring mixed = L"C:\\" + chineseWide + L"\\a b";
    const std::vector<std::pair<std::wstring, std::string>> wholes = {
        {chineseWide, chineseUtf8},
        {mixed, "C:\\" + chineseUtf8 + "\\a b"},
        {clefWide, clefUtf8},
        {L"", ""},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {L"x\xd834y", "x\xef\xbf\xbdy"},  // a lone surrogate is replaced
    };
    for (const auto& [wide, utf8] : wholes)
    {
        EXPECT_EQ(wideToUtf8(wide), utf8);
        EXPECT_EQ(wideToUtf8(wide.c_str(), static_cast<int>(wide.size())), utf8);
    }
    EXPECT_EQ(wideToUtf8(mixed.c_str()), "C:\\" + chineseUtf8 + "\\a b");
    EXPECT_EQ(wideToUtf8(mixed.c_str(), 4), "C:\\" + chineseUtf8.substr(0, 3));
}

TEST(TextConversion, RoundTripsThroughUtf8)
{
    for (const std::wstring& text : {chineseWide, clefWide, std::wstring(L"plain ascii"), std::wstring()})
    {
        EXPECT_EQ(utf8ToWide(wideToUtf8(text)), text);
        EXPECT_EQ(utf8ToWide(wideToUtf8(text).c_str()), text);
    }
}

TEST(AnsiToWide, ConvertsAsciiLiterals)
{
    EXPECT_EQ(ansiToWide("Tavrenco"), L"Tavrenco");
    EXPECT_EQ(ansiToWide("Tavrenco", 3), L"Tav");
    EXPECT_EQ(ansiToWide(std::string(", last error is ")), L", last error is ");
    EXPECT_EQ(ansiToWide(""), L"");
    EXPECT_EQ(ansiToWide(nullptr), L"");
}

struct SplitCase
{
    std::wstring text;
    bool skipEmpty;
    std::vector<std::wstring> pieces;
};

TEST(SplitString, SplitsAtEveryDelimiter)
{
    const std::vector<SplitCase> cases = {
        {L"1..2", true, {L"1", L"2"}},
        {L"1..2", false, {L"1", L"", L"2"}},
        {L"1.2.", true, {L"1", L"2"}},
        {L"1.2.", false, {L"1", L"2", L""}},
        {L".1", false, {L"", L"1"}},
        {L".1", true, {L"1"}},
        {L"0.1.6", false, {L"0", L"1", L"6"}},
        {L"abc", true, {L"abc"}},
        {L"", true, {L""}},
        {L"", false, {L""}},
        {L"..", true, {}},
        {L"..", false, {L"", L"", L""}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitString(c.text, L'.', c.skipEmpty), c.pieces)
            << "\"" << wideToUtf8(c.text) << "\" skip " << c.skipEmpty;
}

TEST(ToLowerCopy, LowersOnlyAsciiCapitals)
{
    EXPECT_EQ(toLowerCopy(L"ABCXYZ abc 09 @[`{"), L"abcxyz abc 09 @[`{");
    EXPECT_EQ(toLowerCopy(L"C:\\Program Files\\PLOVIX"), L"c:\\program files\\plovix");
    // Latin-1, Cyrillic and Chinese letters stay as they are.
    const std::wstring untouched = L"\u00c4\u00d6\u00dc\u00c9 \u0414\u0416 " + chineseWide;
    EXPECT_EQ(toLowerCopy(untouched), untouched);
    EXPECT_EQ(toLowerCopy(L""), L"");
}

struct ReplaceCase
{
    std::wstring text;
    std::wstring pattern;
    std::wstring replacement;
    std::wstring expected;
};

TEST(ReplaceAll, ResumesAfterThePatternLength)
{
    const std::vector<ReplaceCase> cases = {
        {L"C:/a/b", L"/", L"\\", L"C:\\a\\b"},
        {L"C:\\\\a", L"\\\\", L"\\", L"C:\\a"},
        {L"x\\\\\\y", L"\\\\", L"\\", L"x\\\\y"},        // three become two
        {L"x\\\\\\\\y", L"\\\\", L"\\", L"x\\\\\\y"},    // four become three
        {L"x\\\\\\\\\\y", L"\\\\", L"\\", L"x\\\\\\y"},  // five become three
        {L"/a/", L"/", L"", L"a"},
        {L"//a", L"/", L"", L"/a"},  // the search skips past a removal
        {L"aXa", L"a", L"ab", L"abXab"},
        {L"abc", L"z", L"y", L"abc"},
        {L"", L"/", L"\\", L""},
        {L"abc", L"", L"x", L"abc"},
    };
    for (const ReplaceCase& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement), c.expected) << wideToUtf8(c.text);
}

TEST(EndsWith, ComparesTheTailExactly)
{
    const std::vector<std::tuple<std::wstring, std::wstring, bool>> cases = {
        {L"abc", L"", true},    {L"abc", L"bc", true},  {L"abc", L"abc", true},
        {L"ab", L"abc", false}, {L"ABC", L"bc", false}, {L"abc", L"ab", false},
        {L"", L"", true},       {L"", L"a", false},     {L"setup.exe", L".exe", true},
    };
    for (const auto& [text, suffix, expected] : cases)
        EXPECT_EQ(endsWith(text, suffix), expected) << wideToUtf8(text) << " / " << wideToUtf8(suffix);
}

}  // namespace
