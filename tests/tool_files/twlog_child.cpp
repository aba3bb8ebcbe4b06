#include "log_child.h"

#include "platform/win32_api.h"
#include "tests/support/files.h"
#include "tests/support/handed_out_security.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/redirected_folders.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/waiting.h"
#include "tool/paths.h"
#include "tool/twfile.h"
#include "tool/twlog.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <thread>
#include <vector>

using tool::folderOf;
using tool::holdDesktopUserToken;
using tool::lastErrorTag;
using tool::productDataPath;
using tool::TwFile;
using tool::TwLog;
using tool::TwLogLine;

namespace
{

// Where the tests look for the usual log, below the redirected folder.
constexpr wchar_t logFolders[] = L"Tavrenco\\Plovix";

void WINAPI fixedClock(LPFILETIME time)
{
    time->dwLowDateTime = static_cast<DWORD>(fixedClockTicks);
    time->dwHighDateTime = static_cast<DWORD>(fixedClockTicks >> 32);
}

int logLines()
{
    TwLogLine("Launcher", "..\\..\\Source\\installer", "CDiskOutputer::_confirmFilePath", 225)
        << L"SHCreateDirectory fail, path is " << L"C:\\\u5b89\u88c5\\\u76ee\u5f55" << lastErrorTag
        << static_cast<std::uint32_t>(5);
    const std::string longModule = std::string(63, 'm') + "XYZ";
    const std::string longFile = std::string(127, 'f') + "XYZ";
    const std::string longFunction = std::string(127, 'g') + "XYZ";
    TwLogLine(longModule.c_str(), longFile.c_str(), longFunction.c_str(), -7) << std::wstring(L"long names");
    TwLogLine("M", "F", "G", 0);
    TwLogLine("M", "F", "G", 1) << 4294967295u << L" and " << 0u;
    return 0;
}

void logOnceMore()
{
    // The writer has ended, so no other thread reads the table now.
    int clockReads = 0;
    const testsupport::ScopedFake<&platform::Win32Api::GetSystemTimeAsFileTime> countingClock([&](LPFILETIME time) {
        ++clockReads;
        ::GetSystemTimeAsFileTime(time);
    });
    TwLogLine("M", "F", "G", 3) << L"after stop";
    if (clockReads != 0)
        std::_Exit(5);  // the dropped line reached the logger
}

int logAfterStop()
{
    // Registered before the logger exists, so it runs after the logger has stopped and gone.
    std::atexit(&logOnceMore);
    TwLogLine("M", "F", "G", 2) << L"before stop";
    return 0;
}

int logFromThreads()
{
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 50;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back([t, &ready] {
            ++ready;
            while (ready < threadCount)
                std::this_thread::yield();
            for (int n = 0; n < linesPerThread; ++n)
                TwLogLine("M", "F", "G", t) << L"n" << static_cast<std::uint32_t>(n);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

int logOneLine()
{
    TwLogLine("M", "F", "G", 1) << L"one line";
    return 0;
}

bool waitUntilWritten(const std::wstring& path, const std::string& ending)
{
    return testsupport::eventually(
        [&] {
            const std::string content = testsupport::readFile(path);
            return content.size() >= ending.size() && content.substr(content.size() - ending.size()) == ending;
        },
        20000);
}

// Lets the writer settle its first lines, then grows the file past the limit
// behind its back, as another writer of the same file could.
int growPastLimit()
{
    const std::wstring path = productDataPath(logFolders) + L"\\log\\tool_log_tests.log";
    TwLogLine("M", "F", "G", 1) << L"first";
    if (!waitUntilWritten(path, "log:first\r\n"))
        return 3;
    TwFile file(path);
    if (!file.open(TwFile::openRead | TwFile::openWrite) || !file.resize(0x2000001))
        return 4;
    file.close();
    TwLogLine("M", "F", "G", 2) << L"second";
    return 0;
}

// Text from outside, as a command line could carry it.
int logInjectedText()
{
    TwLogLine("M", "F", "G", 1) << L"x\r\n2021-03-04 05:06:07:089 forged\t\x7F\x85 100%";
    return 0;
}

// The chosen file's verdict: 0 when the logger writes it, 7 when not.
constexpr int notWriting = 7;

int logToChosenFile(const std::wstring& path)
{
    TwLog::useFile(path);
    TwLogLine("M", "F", "G", 1) << L"one line";
    return TwLog::isWriting() ? 0 : notWriting;
}

// Whether the chosen file was opened while its thread carried a token of
// its own (the desktop user's), rather than the process's.
std::wstring chosenPath;
std::atomic<int> chosenOpens{0};
std::atomic<int> chosenOpensImpersonating{0};

HANDLE WINAPI watchedCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE model)
{
    if (path == chosenPath)
    {
        ++chosenOpens;
        platform::UniqueHandle token;
        if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()))
            ++chosenOpensImpersonating;
    }
    return ::CreateFileW(path, access, share, security, disposition, flags, model);
}

int logToChosenFileAsUser(const std::wstring& path)
{
    chosenPath = path;
    platform::win32().CreateFileW = &watchedCreateFile;
    const int verdict = logToChosenFile(path);
    if (verdict != 0)
        return verdict;
    return chosenOpens > 0 && chosenOpens == chosenOpensImpersonating ? 0 : 8;
}

// While the logger writes, the folder it writes in cannot be renamed: 9
// when it could.
int logToChosenFileAndMoveItsFolder(const std::wstring& path)
{
    const int verdict = logToChosenFile(path);
    if (verdict != 0)
        return verdict;
    const std::wstring folder = folderOf(path);
    if (::MoveFileW(folder.c_str(), (folder + L"-moved").c_str()))
        return 9;
    return 0;
}

// The chosen file's folder read as Windows would read it: the Windows
// folder's Temp, or a folder of the user's own; every other level as one
// the installer made.
int logToChosenFileIn(const std::wstring& path, const wchar_t* folderDescriptor)
{
    static testsupport::HandedOutSecurity security;
    security.handOut(folderOf(path), folderDescriptor);
    security.handOutElsewhere(testsupport::protectedFolder);
    return logToChosenFile(path);
}

// Every SID is the system account's: this process runs as it.
BOOL WINAPI everySidIsTheSystems(PSID, WELL_KNOWN_SID_TYPE type)
{
    return type == WinLocalSystemSid;
}

}  // namespace

int runLogChild(const std::wstring& scenario, const std::wstring& localAppData)
{
    // The log is written into the desktop user's profile, or nowhere.
    static const testsupport::OwnTokenAsDesktopUser desktopUser;
    if (scenario != L"no-product-folders")
        TwLog::useFolders(logFolders);
    // A chosen file's scenario is given its path instead of a folder.
    const bool chosen = scenario.compare(0, 6, L"chosen") == 0;
    const bool withoutUser
        = scenario == L"no-desktop-user" || scenario == L"as-system" || (chosen && scenario != L"chosen-file-as-user");
    if (withoutUser)
        holdDesktopUserToken({});
    if (scenario == L"as-system")
        platform::win32().IsWellKnownSid = &everySidIsTheSystems;
    // Set once, before any thread of the logger exists, and kept until the process ends.
    if (localAppData != L"-" && !chosen)
    {
        static const testsupport::RedirectedLocalAppData redirectedLocalAppData(localAppData);
    }
    if (scenario == L"chosen-file")
        return logToChosenFile(localAppData);
    if (scenario == L"chosen-file-as-user")
        return logToChosenFileAsUser(localAppData);
    if (scenario == L"chosen-file-held")
        return logToChosenFileAndMoveItsFolder(localAppData);
    if (scenario == L"chosen-in-windows-temp")
        return logToChosenFileIn(localAppData, testsupport::windowsTemp);
    if (scenario == L"chosen-in-users-folder")
    {
        static const std::wstring own = testsupport::ownUserSid();
        static const std::wstring usersFolder
            = L"O:" + own + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + own + L")";
        return logToChosenFileIn(localAppData, usersFolder.c_str());
    }
    if (scenario == L"lines")
        return logLines();
    if (scenario == L"fixed-clock")
    {
        platform::win32().GetSystemTimeAsFileTime = &fixedClock;
        return logOneLine();
    }
    if (scenario == L"silent")
        return 0;
    if (scenario == L"after-stop")
        return logAfterStop();
    if (scenario == L"threads")
        return logFromThreads();
    if (scenario == L"injected")
        return logInjectedText();
    if (scenario == L"one-line" || scenario == L"no-product-folders" || withoutUser)
        return logOneLine();
    if (scenario == L"grow-past-limit")
        return growPastLimit();
    return 1;
}
