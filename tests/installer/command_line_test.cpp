// The switches of the command line, as the system splits it.
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One command line with its whole expected result. All fields are checked even when an argument is
// refused: "/S /Q" still expects unattended to be true beside the refused "/Q".
struct Case
{
    const char* what;
    std::vector<std::wstring> arguments;  // after the program path
    // True only if the first argument is exactly "update". In second place or in capitals the word
    // is refused instead.
    bool update;
    bool unattended;
    bool help;
    // A refused value leaves this null too, as "/DIR=" does. When the switch comes twice the first
    // value stays: "/DIR=a /dir=b" expects "a", with "/dir=b" refused.
    const wchar_t* directory;  // null: not given
    const wchar_t* logFile;
    // The argument as it was typed, or an empty string when nothing was refused. An empty argument
    // is therefore expected as a pair of quotes, which keeps it apart from no refusal.
    const wchar_t* refused;
};

TEST(CommandLine, SwitchesAnywhereIgnoringCaseAndTheFirstMalformedOrUnknownRefused)
{
    // Reading goes on past a refused argument: "UPDATE /s" refuses the first word and still finds
    // the switch after it. A later refusal does not replace the first, so "/X /Y" expects "/X".
    const Case cases[] = {
        {"nothing", {}, false, false, false, nullptr, nullptr, L""},
        {"update alone", {L"update"}, true, false, false, nullptr, nullptr, L""},
        {"unattended update", {L"update", L"/S"}, true, true, false, nullptr, nullptr, L""},
        {"update only first and exact", {L"/S", L"update"}, false, true, false, nullptr, nullptr, L"update"},
        {"update in capitals is a word", {L"UPDATE", L"/s"}, false, true, false, nullptr, nullptr, L"UPDATE"},
        {"aliases in any case", {L"/silent"}, false, true, false, nullptr, nullptr, L""},
        {"very silent", {L"/VerySilent"}, false, true, false, nullptr, nullptr, L""},
        {"directory with spaces", {L"/S", L"/dir=C:\\My Apps\\X"}, false, true, false, L"C:\\My Apps\\X", nullptr,
         L""},
        {"value kept as given", {L"/DIR=d:\\Ab", L"/Log=C:\\l.txt"}, false, false, false, L"d:\\Ab", L"C:\\l.txt",
         L""},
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
    };
    for (const Case& c : cases)
    {
        // The program path takes index 0, so a row's first argument lands at index 1, where
        // "update" counts.
        std::vector<std::wstring> arguments {L"installer.exe"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = readCommandLine(arguments);
        EXPECT_EQ(line.update, c.update) << c.what;
        EXPECT_EQ(line.unattended, c.unattended) << c.what;
        EXPECT_EQ(line.help, c.help) << c.what;
        // Presence is compared before the value. A mismatch fails here, and the condition below
        // then keeps an empty optional or a null pointer from being read.
        EXPECT_EQ(line.directory.has_value(), c.directory != nullptr) << c.what;
        if (line.directory && c.directory)
            EXPECT_EQ(*line.directory, c.directory) << c.what;
        EXPECT_EQ(line.logFile.has_value(), c.logFile != nullptr) << c.what;
        if (line.logFile && c.logFile)
            EXPECT_EQ(*line.logFile, c.logFile) << c.what;
        EXPECT_EQ(line.refused, c.refused) << c.what;
    }
}

// Only an unattended run refuses to start: an interactive one goes on as it
// always did with arguments it does not know.
TEST(CommandLine, OnlyAnUnattendedRunRefusesHelpOrWhatItCannotFollow)
{
    const struct
    {
        // Unlike the rows of the first test, these include the program path.
        std::vector<std::wstring> arguments;
        bool refuses;
    } cases[] = {
        {{L"installer.exe", L"/S"}, false},
        {{L"installer.exe", L"/S", L"/?"}, true},
        {{L"installer.exe", L"/S", L"/Q"}, true},
        {{L"installer.exe", L"/Q"}, false},
        {{L"installer.exe", L"/?"}, false},
        {{L"installer.exe", L"update", L"/S", L"/DIR="}, true},
    };
    // The last argument labels a failure, so no row may be empty. "/Q" and "/?" each end two rows,
    // which the expected value tells apart.
    for (const auto& c : cases)
        EXPECT_EQ(readCommandLine(c.arguments).refusesUnattendedRun(), c.refuses) << c.arguments.back().c_str();
}

} // namespace
