// The real uninstall.exe, copied into scratch installation directories with
// a record beside it and run as a deployment tool runs it: each exit code
// with what it promises (nothing removed, or everything), never a window;
// and the one guard it shares with the installer, both ways.
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/installer_window.h"
#include "tests/support/processes.h"
#include "tests/support/unattended_run.h"
#include "tests/support/waiting.h"
#include "tool/install_record.h"
#include "tool/paths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>

using tool::folderOf;
using tool::InstallRecord;
using tool::installRecordName;
using tool::writeInstallRecord;

namespace
{

using namespace finishing;
using namespace testsupport;

const std::wstring uninstallerPath = windowsPathOf(PLOVIX_UNINSTALL_EXE);
const std::wstring installerPath = windowsPathOf(PLOVIX_INSTALLER_EXE);

// Where the system has no private namespaces (Wine), the guard's plain name.
constexpr wchar_t instanceMutex[] = L"Installer-3F7A91C2-58E4-4B0D-A6C3-2D9E81F47B05";
// Compared in full with the window's title, so it has to change together with the version shown
// there.
constexpr wchar_t uninstallerTitle[] = L"Plovix0.1.6卸载程序";

std::uint32_t crcOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// An installation in a scratch directory: the uninstaller, a version folder
// and the record of both.
class Installation
{
public:
    // Builds a small installation that the real program accepts as its own: the copied executable
    // runs from inside the directory, with the record beside it.
    Installation()
    {
        makeTree(directory + L"\\0.1.6");
        ::CopyFileW(uninstallerPath.c_str(), uninstaller().c_str(), FALSE);
        record.version = L"0.1.6";
        record.folders = {L"0.1.6"};
        for (const wchar_t* name : {L"pvlauncher.exe", L"0.1.6\\plovix.exe"})
        {
            // The count gives each file its own contents: "placed 0" for the launcher, "placed 1"
            // for the product.
            const std::string bytes = "placed " + std::to_string(record.files.size());
            writeFile(directory + L"\\" + name, bytes);
            record.files.push_back({name, bytes.size(), crcOf(bytes)});
        }
        // Read back from the copy, so the recorded size and checksum are those of the file that
        // will run, whichever build it came from.
        const std::string program = readFile(uninstaller());
        record.files.push_back({L"uninstall.exe", program.size(), crcOf(program)});
        writeInstallRecord(recordPath(), record);
    }

    std::wstring uninstaller() const { return directory + L"\\uninstall.exe"; }
    std::wstring recordPath() const { return directory + L"\\" + installRecordName; }
    // Looks at presence only, for the record, the uninstaller and both placed files; contents are
    // not compared.
    bool untouched() const
    {
        return pathExists(recordPath()) && pathExists(uninstaller()) && pathExists(directory + L"\\pvlauncher.exe")
            && pathExists(directory + L"\\0.1.6\\plovix.exe");
    }
    // Only the uninstaller, renamed aside until the next restart.
    bool removed() const
    {
        // Counts what is in the directory besides "." and "..". An empty directory gives false,
        // and so does one that cannot be listed: exactly one entry must remain, and its name must
        // begin with "uninstall-".
        WIN32_FIND_DATAW found = {};
        int entries = 0;
        bool onlyAside = true;
        const HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        do
        {
            const std::wstring name = found.cFileName;
            // In a do-while loop, continue goes to the condition, so the search still moves on to
            // the next entry.
            if (name == L"." || name == L"..")
                continue;
            ++entries;
            onlyAside = onlyAside && name.rfind(L"uninstall-", 0) == 0;
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return entries == 1 && onlyAside;
    }

    ScratchFolder scratch{scratchPrefix};
    // Derived from scratch, which must therefore be declared before it.
    const std::wstring directory = scratch.path() + L"\\Tavrenco\\Plovix";
    InstallRecord record;
};

TEST(UninstallerExitCodes, EachRunEndsWithItsCodeAndNoWindow)
{
    struct Case
    {
        const char* what;
        // Sets up the case's obstacle and hands back a function that takes it away. What the
        // obstacle needs lives in that function, not in the lambda that made it.
        std::function<std::function<void()>(Installation&)> prepare;  // returns what undoes it
        const wchar_t* arguments;
        DWORD expected;
        bool removes;
    };
    const auto nothing = [](Installation&) { return std::function<void()>([] {}); };
    // The codes are the ones Windows itself defines, which deployment tools understand: 1605 for a
    // product that is not installed, 1618 for another installation in progress, 1639 for an
    // invalid command line, 1603 for a failed run.
    const Case cases[] = {
        {"removed", nothing, L"/S", 0, true},
        {"removed, in other letters", nothing, L"/verysilent /NORESTART", 0, true},
        {"no record beside it",
         [](Installation& i) {
             ::DeleteFileW(i.recordPath().c_str());
             return std::function<void()>([] {});
         },
         L"/S", 1605, false},
        {"an unreadable record",
         [](Installation& i) {
             // The last line breaks off after the file's name, without a size or checksum, so the
             // record as a whole cannot be read.
             writeFile(i.recordPath(), "Plovix installation record 1\nversion\t0.1.6\nfile\tcut");
             return std::function<void()>([] {});
         },
         L"/S", 1610, false},
        {"an unknown switch", nothing, L"/S /Q", 1639, false},
        {"help unattended", nothing, L"/S /?", 1639, false},
        {"another installer or uninstaller runs",
         [](Installation&) {
             // The mutex exists as long as a handle to it is open. The shared pointer keeps this
             // one open until the undo function closes it.
             auto held = std::make_shared<platform::UniqueHandle>(::CreateMutexW(nullptr, TRUE, instanceMutex));
             return std::function<void()>([held] { held->reset(); });
         },
         L"/S", 1618, false},
        {"a directory others may change",
         [](Installation& i) {
             auto open = std::make_shared<OpenToEveryone>(folderOf(i.directory), L"Plovix");
             EXPECT_TRUE(open->open());
             // This is the last owner, so resetting it destroys the object that opened the
             // directory. The lambda is mutable because it changes its captured pointer.
             return std::function<void()>([open]() mutable { open.reset(); });
         },
         L"/S", 267, false},
        {"a file held open",
         [](Installation& i) {
             auto holder = std::make_shared<platform::UniqueFile>(
                 ::CreateFileW((i.directory + L"\\0.1.6\\plovix.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
             return std::function<void()>([holder] { holder->reset(); });
         },
         L"/S", 1603, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh installation for each case, so that nothing removed in one is missing in the
        // next.
        Installation installation;
        {
            // The block ends the life of undo as well, so no handle it captured is left open for
            // the checks and the second run below.
            const std::function<void()> undo = c.prepare(installation);
            bool showedAWindow = false;
            EXPECT_EQ(unattendedExitCode(installation.uninstaller(), c.arguments, showedAWindow), c.expected);
            EXPECT_FALSE(showedAWindow);
            undo();
        }
        // What is checked depends on the code. A run that failed midway may already have removed
        // files, so 1603 only promises the record and the uninstaller. The 1605 case deleted the
        // record itself, which untouched() would ask for.
        if (c.removes)
            EXPECT_TRUE(installation.removed());
        else if (c.expected == 1603)
            EXPECT_TRUE(pathExists(installation.recordPath()) && pathExists(installation.uninstaller()))
                << "the record and the uninstaller stay for the next run";
        else if (c.expected != 1605 && c.expected != 1610)
            EXPECT_TRUE(installation.untouched()) << "nothing removed";
        // The obstacle is gone by now, so the same command must finish what the failed run began.
        if (c.expected == 1603)
        {
            bool showedAWindow = false;
            EXPECT_EQ(unattendedExitCode(installation.uninstaller(), L"/S", showedAWindow), 0u) << "the next run";
            EXPECT_TRUE(installation.removed());
        }
    }
}

// Carries the question into the window enumeration and the answer out of it, through the
// callback's one LPARAM.
struct TitleSearch
{
    DWORD owner;
    HWND found;
};

// Matches a visible window of the given process with exactly the uninstaller's title, so hidden
// helper windows and other programs do not count. It returns TRUE to let the enumeration go on; of
// several matches the last one is kept.
BOOL CALLBACK findUninstallerWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<TitleSearch*>(context);
    DWORD owner = 0;
    wchar_t title[128] = {};
    ::GetWindowThreadProcessId(window, &owner);
    ::GetWindowTextW(window, title, 128);
    if (owner == search->owner && ::IsWindowVisible(window) && std::wstring(title) == uninstallerTitle)
        search->found = window;
    return TRUE;
}

// The uninstaller's page once it shows, or null.
HWND uninstallerWindow(DWORD processId)
{
    // The lambda captures search by reference, so a window found in any round is what gets
    // returned. If none appears in time, the result stays null.
    TitleSearch search{processId, nullptr};
    eventually([&] {
        ::EnumWindows(&findUninstallerWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// One guard for both programs: an open uninstaller keeps an installer from
// running, and the other way round.
TEST(UninstallerAndInstaller, NeverRunAtOnce)
{
    Installation installation;
    {
        const ChildProcess uninstaller(installation.uninstaller());
        ASSERT_TRUE(uninstaller.started());
        // Waiting for the page gives the first program time to take the guard. Started side by
        // side, either one could get it first.
        const HWND window = uninstallerWindow(uninstaller.id());
        ASSERT_NE(window, nullptr) << "the uninstaller showed no page";
        bool showedAWindow = false;
        EXPECT_EQ(unattendedExitCode(installerPath, L"/S", showedAWindow), 1618u);
        // Its close button before any removal: nothing removed.
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        // Closing the page before a removal is a normal end with code 0. The wait also makes sure
        // that the guard is free before the installer starts below.
        EXPECT_EQ(uninstaller.waitForExit(generousWait), std::optional<DWORD>(0));
        EXPECT_TRUE(installation.untouched());
    }
    {
        // Now the other way round, with the same installation, which the first half left whole.
        const ChildProcess installer(installerPath);
        ASSERT_TRUE(installer.started());
        const HWND window = waitForInstallerWindow(installer.id());
        ASSERT_NE(window, nullptr);
        bool showedAWindow = false;
        EXPECT_EQ(unattendedExitCode(installation.uninstaller(), L"/S", showedAWindow), 1618u);
        // A refused uninstaller must stop at the guard, before it removes anything.
        EXPECT_TRUE(installation.untouched());
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(installer.waitForExit(generousWait), std::optional<DWORD>(0));
    }
}

}  // namespace
