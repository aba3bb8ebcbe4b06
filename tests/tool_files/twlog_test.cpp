#include "log_child.h"

#include "file_test_support.h"
#include "platform/unique_resource.h"
#include "tests/support/files.h"
#include "tests/support/host_symlink.h"
#include "tests/support/processes.h"
#include "tool/strings.h"
#include "tool/twlog.h"

#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using tool::ansiToWide;
using tool::escapeLogText;
using tool::formatLogTime;
using tool::TwLogTime;

namespace
{

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr std::uint64_t sizeLimit = 33554432;
const std::string startTail = " mod:KwCore,file:tool\\twlog,function:TwLog::start,line:76,log:Start...";
const std::string endTail = " End..";

// Runs one scenario of log_child.h and returns its exit code; 0xBAD when it
// did not start or did not end.
DWORD runChild(const std::wstring& scenario, const std::wstring& localAppData)
{
    const testsupport::ChildProcess child(testsupport::thisProgram(),
                                          ansiToWide(logChildSwitch) + L" " + scenario + L" \"" + localAppData + L"\"");
    return child.waitForExit(60000).value_or(0xBAD);
}

std::wstring logFolderBelow(const std::wstring& localAppData)
{
    return localAppData + L"\\Tavrenco\\Plovix\\log";
}

std::wstring logFileBelow(const std::wstring& localAppData)
{
    return logFolderBelow(localAppData) + L"\\tool_log_tests.log";
}

// The lines of a log without their CR LF; the file must end with one.
std::vector<std::string> splitLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = content.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        lines.push_back(content.substr(begin, end - begin));
    EXPECT_EQ(begin, content.size()) << "the log does not end with CR LF";
    return lines;
}

const std::regex timestampShape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})");

// Each line's text after its timestamp, which must have the fixed shape.
std::vector<std::string> tailsOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> tails;
    for (const std::string& line : lines)
    {
        EXPECT_TRUE(line.size() >= 23 && std::regex_match(line.substr(0, 23), timestampShape)) << line;
        tails.push_back(line.size() >= 23 ? line.substr(23) : line);
    }
    return tails;
}

std::vector<std::string> logTails(const std::wstring& path)
{
    return tailsOf(splitLines(testsupport::readFile(path)));
}

std::string tail(const char* module, const char* file, const char* function, int line, const std::string& text)
{
    return std::string(" mod:") + module + ",file:" + file + ",function:" + function + ",line:" + std::to_string(line)
        + ",log:" + text;
}

TEST(FormatLogTime, PadsEveryFieldAndPutsAColonBeforeMilliseconds)
{
    const std::vector<std::pair<TwLogTime, std::string>> cases = {
        {{2024, 1, 2, 3, 4, 5, 6}, "2024-01-02 03:04:05:006"},
        {{1999, 12, 31, 23, 59, 59, 999}, "1999-12-31 23:59:59:999"},
        {{2021, 10, 10, 0, 0, 0, 0}, "2021-10-10 00:00:00:000"},
        {{987, 6, 7, 8, 9, 10, 45}, "0987-06-07 08:09:10:045"},
    };
    for (const auto& [time, expected] : cases)
        EXPECT_EQ(formatLogTime(time), expected);
}

TEST(TwLogFile, WritesEveryLineByteForByte)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"lines", scratch.path()), 0u);

    const std::string chinesePath = "C:\\\xe5\xae\x89\xe8\xa3\x85\\\xe7\x9b\xae\xe5\xbd\x95";
    const std::vector<std::string> lines = splitLines(testsupport::readFile(logFileBelow(scratch.path())));
    EXPECT_THAT(tailsOf(lines),
                ElementsAre(startTail,
                            tail("Launcher", "..\\..\\Source\\installer", "CDiskOutputer::_confirmFilePath", 225,
                                 "SHCreateDirectory fail, path is " + chinesePath + ", last error is 5"),
                            tail(std::string(63, 'm').c_str(), std::string(127, 'f').c_str(),
                                 std::string(127, 'g').c_str(), -7, "long names"),
                            tail("M", "F", "G", 0, ""), tail("M", "F", "G", 1, "4294967295 and 0"), endTail));
    // Stamped when queued, so never out of order.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(lines[i - 1].substr(0, 23), lines[i].substr(0, 23));
}

TEST(TwLogFile, StampsLinesWithTheLocalTimeOfTheSystemClock)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"fixed-clock", scratch.path()), 0u);

    // The runtime's own time-zone rules, as the logger uses them.
    const __time64_t seconds = (fixedClockTicks - 116444736000000000ULL) / 10000000;
    std::tm local = {};
    ASSERT_EQ(_localtime64_s(&local, &seconds), 0);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%04d-%02d-%02d %02d:%02d:%02d:089", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    const std::vector<std::string> lines = splitLines(testsupport::readFile(logFileBelow(scratch.path())));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.substr(0, 23), expected);
}

TEST(TwLogFile, ARunThatNeverLogsCreatesNothing)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"silent", scratch.path()), 0u);
    EXPECT_FALSE(testsupport::pathExists(scratch.file(L"Tavrenco")));
}

// A log in some profile would be no user's, or ours written as administrator.
// Without a desktop user, or without the folders the program names for its
// log, the usual place is none.
TEST(TwLogFile, WithoutADesktopUserOrTheProductFoldersNothingIsWritten)
{
    for (const wchar_t* scenario : {L"no-desktop-user", L"no-product-folders"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(scenario)));
        testsupport::ScratchFolder scratch;
        ASSERT_EQ(runChild(scenario, scratch.path()), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(scratch.path())));
    }
}

// Deployment tools run installers as the system account with no one logged
// on: its own profile is administrators' only.
TEST(TwLogFile, WithoutADesktopUserTheSystemAccountLogsInItsOwnProfile)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"as-system", scratch.path()), 0u);
    EXPECT_THAT(logTails(logFileBelow(scratch.path())),
                ElementsAre(startTail, tail("M", "F", "G", 1, "one line"), endTail));
}

TEST(EscapeLogText, ControlCharactersAndThePercentSignBecomeTheirCodes)
{
    const struct
    {
        std::wstring text;
        std::wstring escaped;
    } cases[] = {
        {L"C:\\Program Files\\Tavrenco\\Plovix", L"C:\\Program Files\\Tavrenco\\Plovix"},
        {L"x\r\n10.6.6.6 update.example.com\r\n", L"x%0D%0A10.6.6.6 update.example.com%0D%0A"},
        {std::wstring(L"a\0b", 3), L"a%00b"},
        {L"\t\x1B[31m\x1F", L"%09%1B[31m%1F"},
        {L"\x7F\x80\x85\x9F\xA0", L"%7F%80%85%9F\xA0"},
        {L"100% and %0D", L"100%25 and %250D"},
        {L"C:\\\u5b89\u88c5 \u2028", L"C:\\\u5b89\u88c5 \u2028"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeLogText(c.text), c.escaped) << testing::PrintToString(c.text);
}

// Whatever a command line carries, a line of the log stays one line.
TEST(TwLogFile, TextFromOutsideStaysOnItsLine)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"injected", scratch.path()), 0u);
    EXPECT_THAT(logTails(logFileBelow(scratch.path())),
                ElementsAre(startTail, tail("M", "F", "G", 1, "x%0D%0A2021-03-04 05:06:07:089 forged%09%7F%85 100%25"),
                            endTail));
}

// ---- a file named on the command line (/LOG=) ----

constexpr DWORD writes = 0;
constexpr DWORD refused = 7;  // the child's code for a logger that writes no file

const std::string earlierLog = "2021-03-04 05:06:07:089" + startTail
    + "\r\n2021-03-04 05:06:07:090 mod:M,file:F,"
      "function:G,line:1,log:an earlier run\r\n2021-03-04 05:06:08:000 End..\r\n";
const std::string hostsFile = "127.0.0.1 localhost\r\n";

// Without a desktop user: written with our rights, so only a file of its
// own (new, or an earlier log), through no link, in folders only
// administrators can change.
TEST(TwLogChosenFile, OnlyANewFileOrAnEarlierLogOfOursIsWritten)
{
    const std::vector<std::string> freshTails = {startTail, tail("M", "F", "G", 1, "one line"), endTail};
    struct Case
    {
        const char* what;
        const char* existing;  // the file's bytes before, or nullptr: missing
        bool secondName;       // a hard link beside it
        DWORD verdict;
    };
    const Case cases[] = {
        {"a new file", nullptr, false, writes},
        {"an earlier log", earlierLog.c_str(), false, writes},
        {"another file", hostsFile.c_str(), false, refused},
        {"an empty file", "", false, refused},
        {"an earlier log with a second name", earlierLog.c_str(), true, refused},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::ScratchFolder scratch(L"plovix log");
        const std::wstring chosen = scratch.file(L"chosen.log");
        const std::wstring other = scratch.file(L"other name.txt");
        if (c.existing != nullptr)
            ASSERT_TRUE(testsupport::writeFile(chosen, c.existing));
        if (c.secondName)
            ASSERT_TRUE(::CreateHardLinkW(other.c_str(), chosen.c_str(), nullptr));

        EXPECT_EQ(runChild(L"chosen-file", chosen), c.verdict);

        const std::string before = c.existing != nullptr ? c.existing : "";
        if (c.verdict == refused)
        {
            EXPECT_EQ(testsupport::readFile(chosen), before) << "a file it refused was changed";
            continue;
        }
        const std::string content = testsupport::readFile(chosen);
        ASSERT_EQ(content.compare(0, before.size(), before), 0) << "an earlier log was not kept in front";
        EXPECT_EQ(tailsOf(splitLines(content.substr(before.size()))), freshTails);
        EXPECT_FALSE(testsupport::pathExists(scratch.file(L"Tavrenco"))) << "logged in the usual place too";
    }
}

TEST(TwLogChosenFile, ANameThatLeadsElsewhereIsNotWritten)
{
    testsupport::ScratchFolder scratch;
    testsupport::makeTree(scratch.file(L"real"));
    ASSERT_TRUE(testsupport::writeFile(scratch.file(L"real\\target.log"), earlierLog));
    // A link as the file itself: TwFileOpen.
    const testsupport::HostSymlink folderLink(scratch.path(), L"linked", L"real");
    ASSERT_TRUE(folderLink.made());
    const struct
    {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a link as a folder on the way", scratch.file(L"linked\\target.log")},
        {"a relative name", L"chosen.log"},
        {"a folder that does not exist", scratch.file(L"missing\\chosen.log")},
        {"a device", scratch.file(L"real\\nul.log")},
        {"a name Windows cuts", scratch.file(L"real\\chosen.log.")},
        {"a network path", L"\\\\host\\share\\chosen.log"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runChild(L"chosen-file", c.path), refused);
        EXPECT_EQ(testsupport::readFile(scratch.file(L"real\\target.log")), earlierLog);
        EXPECT_FALSE(testsupport::pathExists(scratch.file(L"missing")));
        EXPECT_FALSE(testsupport::pathExists(scratch.file(L"real\\chosen.log")));
        EXPECT_FALSE(testsupport::pathExists(L"\\\\host\\share\\chosen.log"));
    }
}

// Moving it aside by name would rename and delete files it never named.
TEST(TwLogChosenFile, AnEarlierLogPastTheLimitIsEmptiedWhereItIs)
{
    testsupport::ScratchFolder scratch;
    const std::wstring chosen = scratch.file(L"chosen.log");
    ASSERT_TRUE(makeFileOfSize(chosen, sizeLimit + 1));
    {
        platform::UniqueFile file(::CreateFileW(chosen.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(
            ::WriteFile(file.get(), earlierLog.data(), static_cast<DWORD>(earlierLog.size()), &written, nullptr));
    }
    ASSERT_TRUE(testsupport::writeFile(chosen + L".bak", "not the installer's"));

    EXPECT_EQ(runChild(L"chosen-file", chosen), writes);

    EXPECT_THAT(logTails(chosen), ElementsAre(startTail, tail("M", "F", "G", 1, "one line"), endTail));
    EXPECT_TRUE(testsupport::readFile(chosen + L".bak") == "not the installer's") << "the file beside it was replaced";
}

TEST(TwLogChosenFile, TheFoldersOnTheWayAreHeldWhileItIsWritten)
{
    testsupport::ScratchFolder scratch;
    testsupport::makeTree(scratch.file(L"logs"));
    EXPECT_EQ(runChild(L"chosen-file-held", scratch.file(L"logs\\chosen.log")), writes) << "its folder was renamed";
    EXPECT_TRUE(testsupport::pathExists(scratch.file(L"logs\\chosen.log")));
}

// Windows' own descriptors, through the seam: where administrators put
// deployment logs every user may add files, which is fine; a folder of a
// user's own is that user's to swap.
TEST(TwLogChosenFile, WithOurRightsOnlyFoldersNoOrdinaryUserCanSwapAreTaken)
{
    const struct
    {
        const wchar_t* scenario;
        DWORD verdict;
    } cases[] = {{L"chosen-in-windows-temp", writes}, {L"chosen-in-users-folder", refused}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.scenario)));
        testsupport::ScratchFolder scratch;
        const std::wstring chosen = scratch.file(L"chosen.log");
        EXPECT_EQ(runChild(c.scenario, chosen), c.verdict);
        EXPECT_EQ(testsupport::pathExists(chosen), c.verdict == writes);
    }
}

// With a desktop user Windows checks that user's rights, whatever the folders.
TEST(TwLogChosenFile, WithADesktopUserItIsOpenedAsThatUser)
{
    testsupport::ScratchFolder scratch;
    const std::wstring chosen = scratch.file(L"chosen.log");
    EXPECT_EQ(runChild(L"chosen-file-as-user", chosen), writes) << "8: opened with the installer's own token";
    EXPECT_THAT(logTails(chosen), ElementsAre(startTail, tail("M", "F", "G", 1, "one line"), endTail));
}

TEST(TwLogFile, DropsLinesThatEndAfterTheLoggerStopped)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"after-stop", scratch.path()), 0u);
    EXPECT_THAT(logTails(logFileBelow(scratch.path())),
                ElementsAre(startTail, tail("M", "F", "G", 2, "before stop"), endTail));
}

TEST(TwLogFile, ThreadsRacingToTheFirstLineShareOneLogger)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"threads", scratch.path()), 0u);

    const std::vector<std::string> tails = logTails(logFileBelow(scratch.path()));
    ASSERT_EQ(tails.size(), 1u + 4 * 50 + 1);
    EXPECT_EQ(tails.front(), startTail);
    EXPECT_EQ(tails.back(), endTail);
    // Every thread's lines arrive complete and in the order it logged them.
    std::vector<std::vector<std::string>> perThread(4);
    for (size_t i = 1; i + 1 < tails.size(); ++i)
    {
        const std::string& t = tails[i];
        const size_t line = t.find(",line:");
        ASSERT_NE(line, std::string::npos) << t;
        const int thread = std::stoi(t.substr(line + 6));
        ASSERT_TRUE(thread >= 0 && thread < 4) << t;
        perThread[static_cast<size_t>(thread)].push_back(t.substr(t.find(",log:") + 5));
    }
    std::vector<std::string> expected;
    for (int n = 0; n < 50; ++n)
        expected.push_back("n" + std::to_string(n));
    for (const std::vector<std::string>& lines : perThread)
        EXPECT_THAT(lines, ElementsAreArray(expected));
}

struct StartSizeCase
{
    const char* name;
    std::uint64_t size;
    bool movedToBackup;
};

TEST(TwLogLimit, AFileOverTheLimitAtStartBecomesTheBackup)
{
    const std::vector<StartSizeCase> cases = {
        {"exactly the limit is appended to", sizeLimit, false},
        {"one byte more is moved aside", sizeLimit + 1, true},
    };
    const std::vector<std::string> freshTails = {startTail, tail("M", "F", "G", 1, "one line"), endTail};
    for (const StartSizeCase& c : cases)
    {
        testsupport::ScratchFolder scratch;
        const std::wstring log = logFileBelow(scratch.path());
        const std::wstring backup = log + L".bak";
        std::filesystem::create_directories(std::filesystem::path(logFolderBelow(scratch.path())));
        ASSERT_TRUE(makeFileOfSize(log, c.size));
        testsupport::writeFile(backup, "an older backup");

        ASSERT_EQ(runChild(L"one-line", scratch.path()), 0u) << c.name;

        const std::string content = testsupport::readFile(log);
        if (c.movedToBackup)
        {
            EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(backup)), c.size) << c.name;
            EXPECT_EQ(tailsOf(splitLines(content)), freshTails) << c.name;
        }
        else
        {
            EXPECT_EQ(testsupport::readFile(backup), "an older backup") << c.name;
            // Appended to. Where the writer's batches split the lines is the
            // thread's timing: a batch after the first finds the file past
            // the limit and empties it first (the test below), so the old
            // bytes stay in front only when one batch carried every line, and
            // otherwise the file holds the lines of the last batches.
            if (content.size() > c.size)
            {
                EXPECT_EQ(content.find_first_not_of('\0'), c.size) << c.name;
                EXPECT_EQ(tailsOf(splitLines(content.substr(c.size))), freshTails) << c.name;
            }
            else
            {
                const std::vector<std::string> tails = tailsOf(splitLines(content));
                ASSERT_FALSE(tails.empty()) << c.name;
                ASSERT_LT(tails.size(), freshTails.size()) << c.name;
                EXPECT_TRUE(std::equal(tails.begin(), tails.end(),
                                       freshTails.end() - static_cast<std::ptrdiff_t>(tails.size())))
                    << c.name;
            }
        }
    }
}

TEST(TwLogLimit, AFileThatGrewPastTheLimitIsEmptiedBeforeTheNextBatch)
{
    testsupport::ScratchFolder scratch;
    ASSERT_EQ(runChild(L"grow-past-limit", scratch.path()), 0u);
    const std::wstring log = logFileBelow(scratch.path());
    EXPECT_THAT(logTails(log), ElementsAre(tail("M", "F", "G", 2, "second"), endTail));
    EXPECT_FALSE(testsupport::pathExists(log + L".bak"));
}

TEST(TwLogLocation, TheLogLivesInTheUsersLocalApplicationDataFolder)
{
    wchar_t folder[MAX_PATH] = {};
    ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_LOCAL_APPDATA, FALSE));
    const std::wstring log = logFileBelow(folder);
    std::filesystem::remove(std::filesystem::path(log));

    ASSERT_EQ(runChild(L"one-line", L"-"), 0u);
    EXPECT_THAT(logTails(log), ElementsAre(startTail, tail("M", "F", "G", 1, "one line"), endTail));
    std::filesystem::remove(std::filesystem::path(log));
}

}  // namespace
