// The switches of the command line, as the system splits it.
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using installer::CommandLine;
using installer::readCommandLine;
using installer::splitTrailingDirectory;
using installer::TrailingDirectory;

namespace
{

struct Case
{
    const char* what;
    std::vector<std::wstring> arguments;  // after the program path
    bool update;
    bool unattended;
    bool help;
    const wchar_t* directory;  // null: not given
    const wchar_t* logFile;
    const wchar_t* refused;
    bool allowDowngrade = false;
    bool withoutShortcuts = false;
};

TEST(CommandLine, SwitchesAnywhereIgnoringCaseAndTheFirstMalformedOrUnknownRefused)
{
    const Case cases[] = {
        {"nothing", {}, false, false, false, nullptr, nullptr, L""},
        {"update alone", {L"update"}, true, false, false, nullptr, nullptr, L""},
        {"unattended update", {L"update", L"/S"}, true, true, false, nullptr, nullptr, L""},
        {"update anywhere", {L"/S", L"update"}, true, true, false, nullptr, nullptr, L""},
        {"update spelt otherwise is an unknown word",
         {L"/s", L"UPDATE"},
         false,
         true,
         false,
         nullptr,
         nullptr,
         L"UPDATE"},
        {"aliases in any case", {L"/silent"}, false, true, false, nullptr, nullptr, L""},
        {"very silent", {L"/VerySilent"}, false, true, false, nullptr, nullptr, L""},
        {"directory with spaces", {L"/S", L"/dir=C:\\My Apps\\X"}, false, true, false, L"C:\\My Apps\\X", nullptr, L""},
        {"value kept as given", {L"/DIR=d:\\Ab", L"/Log=C:\\l.txt"}, false, false, false, L"d:\\Ab", L"C:\\l.txt", L""},
        {"value may hold '='", {L"/LOG=C:\\a=b.log"}, false, false, false, nullptr, L"C:\\a=b.log", L""},
        {"help", {L"/?"}, false, false, true, nullptr, nullptr, L""},
        {"empty directory", {L"/S", L"/DIR="}, false, true, false, nullptr, nullptr, L"/DIR="},
        {"directory without value", {L"/S", L"/DIR"}, false, true, false, nullptr, nullptr, L"/DIR"},
        {"directory twice", {L"/DIR=a", L"/dir=b"}, false, false, false, L"a", nullptr, L"/dir=b"},
        {"empty log", {L"/LOG="}, false, false, false, nullptr, nullptr, L"/LOG="},
        {"unknown switch", {L"/S", L"/Q"}, false, true, false, nullptr, nullptr, L"/Q"},
        {"silent misspelt", {L"/SILENTLY"}, false, false, false, nullptr, nullptr, L"/SILENTLY"},
        {"first of two", {L"/X", L"/Y"}, false, false, false, nullptr, nullptr, L"/X"},
        {"empty argument", {L"/S", L""}, false, true, false, nullptr, nullptr, L"\"\""},
        {"a stray word", {L"update", L"extra"}, true, false, false, nullptr, nullptr, L"extra"},
        {"quiet", {L"/quiet"}, false, true, false, nullptr, nullptr, L""},
        {"no user interface", {L"/QN"}, false, true, false, nullptr, nullptr, L""},
        {"silent, doubly dashed", {L"--silent"}, false, true, false, nullptr, nullptr, L""},
        {"silent, dashed", {L"-S"}, false, true, false, nullptr, nullptr, L""},
        {"one dash too many", {L"--s"}, false, false, false, nullptr, nullptr, L"--s"},
        {"quiet with a level", {L"/qb"}, false, false, false, nullptr, nullptr, L"/qb"},
        {"what others do by habit",
         {L"/VERYSILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART", L"/SP-", L"/nocancel", L"/NoRun"},
         false,
         true,
         false,
         nullptr,
         nullptr,
         L""},
        {"the restart switch misspelt", {L"/S", L"/NOREBOOT"}, false, true, false, nullptr, nullptr, L"/NOREBOOT"},
        {"no icons", {L"/S", L"/NOICONS"}, false, true, false, nullptr, nullptr, L"", false, true},
        {"downgrade allowed", {L"/allowdowngrade", L"/S"}, false, true, false, nullptr, nullptr, L"", true, false},
        {"the other installer kind's directory",
         {L"/S", L"/D=C:\\Apps X"},
         false,
         true,
         false,
         L"C:\\Apps X",
         nullptr,
         L""},
        {"both directories", {L"/DIR=C:\\A", L"/D=C:\\B"}, false, false, false, L"C:\\A", nullptr, L"/D=C:\\B"},
        {"an empty short directory", {L"/S", L"/D="}, false, true, false, nullptr, nullptr, L"/D="},
    };
    for (const Case& c : cases)
    {
        std::vector<std::wstring> arguments{L"installer.exe"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = readCommandLine(arguments);
        EXPECT_EQ(line.update, c.update) << c.what;
        EXPECT_EQ(line.unattended, c.unattended) << c.what;
        EXPECT_EQ(line.help, c.help) << c.what;
        EXPECT_EQ(line.directory.has_value(), c.directory != nullptr) << c.what;
        if (line.directory && c.directory)
            EXPECT_EQ(*line.directory, c.directory) << c.what;
        EXPECT_EQ(line.logFile.has_value(), c.logFile != nullptr) << c.what;
        if (line.logFile && c.logFile)
            EXPECT_EQ(*line.logFile, c.logFile) << c.what;
        EXPECT_EQ(line.refused, c.refused) << c.what;
        EXPECT_EQ(line.allowDowngrade, c.allowDowngrade) << c.what;
        EXPECT_EQ(line.withoutShortcuts, c.withoutShortcuts) << c.what;
    }
}

// The raw command line: a last /D= runs to its end, blanks and all, and
// only where it starts an argument of its own.
TEST(CommandLine, AShortDirectorySwitchRunsToTheEndOfTheLine)
{
    const struct
    {
        const char* what;
        const wchar_t* line;
        const wchar_t* head;
        const wchar_t* directory;  // null: none taken off
    } cases[] = {
        {"spaces kept", L"\"C:\\t\\installer.exe\" /S /D=C:\\Program Files\\My  Apps", L"\"C:\\t\\installer.exe\" /S",
         L"C:\\Program Files\\My  Apps"},
        {"last blanks dropped", L"installer.exe /D=D:\\X Y \t ", L"installer.exe", L"D:\\X Y"},
        {"in any case, after a tab", L"installer.exe\t/d=D:\\a", L"installer.exe", L"D:\\a"},
        {"the first one takes the rest", L"installer.exe /D=C:\\a /D=C:\\b", L"installer.exe", L"C:\\a /D=C:\\b"},
        {"nothing after it", L"installer.exe /S /D=", L"installer.exe /S", L""},
        {"none", L"installer.exe /S \"/DIR=C:\\a b\"", L"installer.exe /S \"/DIR=C:\\a b\"", nullptr},
        {"inside quotes", L"installer.exe \"/LOG=C:\\x /D=y.log\"", L"installer.exe \"/LOG=C:\\x /D=y.log\"", nullptr},
        {"after an escaped quote, still inside", L"installer.exe \"a\\\" /D=b\"", L"installer.exe \"a\\\" /D=b\"",
         nullptr},
        {"after quotes that closed", L"installer.exe \"a b\" /D=C:\\c d", L"installer.exe \"a b\"", L"C:\\c d"},
        {"not in the program's path", L"\"C:\\x /D=y\\installer.exe\" /S", L"\"C:\\x /D=y\\installer.exe\" /S",
         nullptr},
        {"part of a word", L"installer.exe /X/D=C:\\a", L"installer.exe /X/D=C:\\a", nullptr},
        {"a longer switch", L"installer.exe /DIR=C:\\a", L"installer.exe /DIR=C:\\a", nullptr},
    };
    for (const auto& c : cases)
    {
        const TrailingDirectory split = splitTrailingDirectory(c.line);
        EXPECT_EQ(split.head, c.head) << c.what;
        EXPECT_EQ(split.directory.has_value(), c.directory != nullptr) << c.what;
        if (split.directory && c.directory)
            EXPECT_EQ(*split.directory, c.directory) << c.what;
    }
}

// Only an unattended run refuses to start: an interactive one goes on as it
// always did with arguments it does not know.
TEST(CommandLine, OnlyAnUnattendedRunRefusesHelpOrWhatItCannotFollow)
{
    const struct
    {
        std::vector<std::wstring> arguments;
        bool refuses;
    } cases[] = {
        {{L"installer.exe", L"/S"}, false},
        {{L"installer.exe", L"/S", L"/?"}, true},
        {{L"installer.exe", L"/S", L"/Q"}, true},
        {{L"installer.exe", L"/Q"}, false},
        {{L"installer.exe", L"/?"}, false},
        {{L"installer.exe", L"update", L"/S", L"/DIR="}, true},
        {{L"installer.exe", L"/VERYSILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART", L"/SP-"}, false},
        {{L"installer.exe", L"/quiet", L"/bogus"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readCommandLine(c.arguments).refusesUnattendedRun(), c.refuses) << c.arguments.back().c_str();
}

}  // namespace
