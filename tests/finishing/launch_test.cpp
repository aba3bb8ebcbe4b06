// Starting the sample launcher for real in the test prefix; each launch is
// judged by the record pvlauncher.exe writes of how it was started and with
// which token. Wine enforces no integrity levels and runs its shell elevated
// (token_support.h), so each way of launching is judged on the facts Wine
// can show for it, and a launch with our own token is shown to fail them.
#include "platform/win32_api.h"
#include "tests/finishing/finishing_support.h"
#include "tests/finishing/token_support.h"
#include "tests/support/asked_starts.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/markers.h"
#include "tests/support/scoped_fake.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/launch.h"

#include <gtest/gtest.h>

#include <vector>

using tool::desktopUserToken;
using tool::duplicateShellToken;
using tool::holdDesktopUserToken;
using tool::launchProcess;
using tool::launchWithShellToken;
using tool::openAddressAsDesktopUser;

namespace
{

using namespace finishing;
using namespace testsupport;

using LaunchFunction = bool (*)(const std::wstring&, const std::wstring&);

struct NamedLaunch
{
    const char* name;
    LaunchFunction launch;
};

const NamedLaunch launches[] = {
    {"launchProcess", &launchProcess},
    {"launchWithShellToken", &launchWithShellToken},
};

// Counts the processes created through the table from construction on,
// around whatever entries a test has put there first. Launches create their
// process before they return, so a count of none needs no wait. One at a time.
class CreatedProcesses
{
public:
    CreatedProcesses()
    {
        auto& api = platform::win32();
        created = 0;
        createdAsUser = 0;
        plain = api.CreateProcessW;
        asUser = api.CreateProcessAsUserW;
        withToken = api.CreateProcessWithTokenW;
        api.CreateProcessW = &countPlain;
        api.CreateProcessAsUserW = &countAsUser;
        api.CreateProcessWithTokenW = &countWithToken;
    }

    int count() const { return created; }
    int countAsUser() const { return createdAsUser; }

private:
    static BOOL counted(BOOL result)
    {
        created += result ? 1 : 0;
        return result;
    }
    static BOOL WINAPI countPlain(LPCWSTR a, LPWSTR b, LPSECURITY_ATTRIBUTES c, LPSECURITY_ATTRIBUTES d, BOOL e,
                                  DWORD f, LPVOID g, LPCWSTR h, LPSTARTUPINFOW i, LPPROCESS_INFORMATION j)
    {
        return counted(plain(a, b, c, d, e, f, g, h, i, j));
    }
    static BOOL WINAPI countAsUser(HANDLE t, LPCWSTR a, LPWSTR b, LPSECURITY_ATTRIBUTES c, LPSECURITY_ATTRIBUTES d,
                                   BOOL e, DWORD f, LPVOID g, LPCWSTR h, LPSTARTUPINFOW i, LPPROCESS_INFORMATION j)
    {
        const BOOL result = asUser(t, a, b, c, d, e, f, g, h, i, j);
        createdAsUser += result ? 1 : 0;
        return counted(result);
    }
    static BOOL WINAPI countWithToken(HANDLE t, DWORD l, LPCWSTR a, LPWSTR b, DWORD f, LPVOID g, LPCWSTR h,
                                      LPSTARTUPINFOW i, LPPROCESS_INFORMATION j)
    {
        return counted(withToken(t, l, a, b, f, g, h, i, j));
    }

    platform::ScopedWin32Override restore;
    static inline int created = 0;
    static inline int createdAsUser = 0;
    static inline decltype(&::CreateProcessW) plain = nullptr;
    static inline decltype(&::CreateProcessAsUserW) asUser = nullptr;
    static inline decltype(&::CreateProcessWithTokenW) withToken = nullptr;
};

class Launch : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureShellRuns());
        // As the installer holds it from its start.
        holdDesktopUserToken(duplicateShellToken());
        ASSERT_NE(desktopUserToken(), nullptr);
        folder = scratch.file(L"Tavrenco Games\\Plovix");
        launcher = folder + L"\\pvlauncher.exe";
        makeTree(folder);
        ASSERT_TRUE(::CopyFileW(besideTest(L"pvlauncher.exe").c_str(), launcher.c_str(), FALSE));
    }

    void TearDown() override { holdDesktopUserToken({}); }

    std::wstring marker() const { return markers.file(L"pvlauncher-ran.txt"); }

    // The launcher's record once it has run; empty when it never did.
    std::map<std::wstring, std::wstring> launcherRecord() const
    {
        std::map<std::wstring, std::wstring> record = writtenMarker(marker());
        ::DeleteFileW(marker().c_str());
        return record;
    }

    // Nothing was started: no process was created through the table since
    // `created` began counting, so no launcher can still write its record.
    bool launcherStayedAway(const CreatedProcesses& created) const
    {
        return created.count() == 0 && !pathExists(marker());
    }

    ScratchFolder scratch{scratchPrefix};
    ScratchFolder markers{scratchPrefix};
    // Ours reaches a plain launch, the user's one with the user's token.
    ScopedEnvironmentVariable markerFolder{L"PLOVIX_SAMPLE_MARKER_DIR", markers.path().c_str()};
    ScopedUserEnvironmentVariable usersMarkerFolder{L"PLOVIX_SAMPLE_MARKER_DIR", markers.path()};
    std::wstring folder;
    std::wstring launcher;
};

TEST_F(Launch, EachWayStartsTheProgramInItsFolderWithTheQuotedPath)
{
    for (const NamedLaunch& way : launches)
    {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.launch(launcher, L""));
        auto record = launcherRecord();
        EXPECT_EQ(record[L"commandLine"], L"\"" + launcher + L"\" ");
        EXPECT_EQ(record[L"workingDirectory"], folder);
    }
}

TEST_F(Launch, ArgumentsFollowTheQuotedPath)
{
    ASSERT_TRUE(launchProcess(launcher, L"--first \"second arg\""));
    EXPECT_EQ(launcherRecord()[L"commandLine"], L"\"" + launcher + L"\" --first \"second arg\"");
}

TEST_F(Launch, APathWithoutBackslashStartsNothing)
{
    const CreatedProcesses created;
    for (const NamedLaunch& way : launches)
        EXPECT_FALSE(way.launch(L"pvlauncher.exe", L"")) << way.name;
    EXPECT_TRUE(launcherStayedAway(created));
}

TEST_F(Launch, MissingProgramFailsEachWay)
{
    for (const NamedLaunch& way : launches)
        EXPECT_FALSE(way.launch(folder + L"\\missing.exe", L"")) << way.name;
}

// ---- fall-backs, with single calls replaced ----

BOOL WINAPI failingCreateAsUser(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION)
{
    ::SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

// As the table's stand-in on systems without the function.
BOOL WINAPI missingCreateWithToken(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                   LPPROCESS_INFORMATION)
{
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

TEST_F(Launch, ShellTokenFallsBackToCreateProcessWithToken)
{
    platform::ScopedWin32Override override;
    platform::win32().CreateProcessAsUserW = &failingCreateAsUser;

    ASSERT_TRUE(launchWithShellToken(launcher, L""));
    EXPECT_EQ(launcherRecord()[L"workingDirectory"], folder);
}

TEST_F(Launch, ShellTokenFailsWithoutCreateProcessWithToken)
{
    platform::ScopedWin32Override override;
    platform::win32().CreateProcessAsUserW = &failingCreateAsUser;
    platform::win32().CreateProcessWithTokenW = &missingCreateWithToken;

    const CreatedProcesses created;
    EXPECT_FALSE(launchWithShellToken(launcher, L""));
    EXPECT_TRUE(launcherStayedAway(created));
}

TEST_F(Launch, WithoutADesktopUserThereIsNoShellLaunch)
{
    holdDesktopUserToken({});
    const CreatedProcesses created;
    EXPECT_FALSE(launchWithShellToken(launcher, L""));
    EXPECT_TRUE(launcherStayedAway(created));
}

TEST_F(Launch, ShellTokenLaunchUsesTheTokenHeldSinceTheStart)
{
    holdDesktopUserToken(tokens::markedToken());
    const CreatedProcesses created;
    ASSERT_TRUE(launchWithShellToken(launcher, L""));
    // Wine's CreateProcessWithTokenW starts the program with the caller's
    // token, whatever token it is given: only this route can show the token.
    ASSERT_EQ(created.countAsUser(), 1) << "not started by CreateProcessAsUserW";
    const auto record = launcherRecord();
    ASSERT_FALSE(record.empty()) << "the launcher left no record";
    const auto groups = tokens::recordedList(record, L"groups");
    ASSERT_EQ(groups.count(tokens::markerGroup), 1u) << testing::PrintToString(record);
    EXPECT_NE(groups.at(tokens::markerGroup) & SE_GROUP_USE_FOR_DENY_ONLY, 0u);
}

// ---- the environment the product starts with ----

struct EnvironmentRequest
{
    HANDLE token;
    BOOL inherit;
};

BOOL WINAPI failingEnvironmentBlock(LPVOID*, HANDLE, BOOL)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Our environment is the elevated one: another administrator's after an
// elevation with other credentials, or whatever a deployment tool set. The
// product gets the user's own, as Explorer would give it: here the marker
// folder of the user's environment, not the one of ours.
TEST_F(Launch, TheProductStartsWithItsUsersEnvironmentNotOurs)
{
    ScratchFolder ours{scratchPrefix};
    const ScopedEnvironmentVariable elevatedOnly{L"PLOVIX_SAMPLE_MARKER_DIR", ours.path().c_str()};
    const struct
    {
        const char* way;
        bool asUserFails;
    } ways[] = {{"CreateProcessAsUserW", false}, {"CreateProcessWithTokenW", true}};
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.way);
        platform::ScopedWin32Override override;
        if (way.asUserFails)
            platform::win32().CreateProcessAsUserW = &failingCreateAsUser;
        std::vector<EnvironmentRequest> environmentRequests;
        const ScopedFake<&platform::Win32Api::CreateEnvironmentBlock> recordingEnvironmentBlock(
            [&](LPVOID* block, HANDLE token, BOOL inherit) {
                environmentRequests.push_back({token, inherit});
                return ::CreateEnvironmentBlock(block, token, inherit);
            });

        ASSERT_TRUE(launchWithShellToken(launcher, L""));
        EXPECT_FALSE(launcherRecord().empty()) << "no record in the user's marker folder";
        EXPECT_FALSE(pathExists(ours.file(L"pvlauncher-ran.txt"))) << "the product saw our environment";
        ASSERT_EQ(environmentRequests.size(), 1u);
        EXPECT_EQ(environmentRequests[0].token, desktopUserToken()->get());
        EXPECT_FALSE(environmentRequests[0].inherit) << "our variables would be merged into the user's";
    }
}

TEST_F(Launch, WithoutTheUsersEnvironmentNothingIsStarted)
{
    platform::ScopedWin32Override override;
    platform::win32().CreateEnvironmentBlock = &failingEnvironmentBlock;
    const CreatedProcesses created;
    EXPECT_FALSE(launchWithShellToken(launcher, L""));
    EXPECT_TRUE(launcherStayedAway(created));
}

// ---- an address opened as the desktop user ----

TEST_F(Launch, OnlyAnHttpsAddressIsOpenedAndAsExplorersOneArgument)
{
    struct Case
    {
        const char* what;
        const wchar_t* address;
        bool opened;
    };
    const Case cases[] = {
        {"https", L"https://example.com/licence?a=1&b=%20", true},
        {"https in capitals", L"HTTPS://example.com/", true},
        {"http", L"http://example.com/", false},
        {"a file", L"file:///C:/windows/system32/calc.exe", false},
        {"a program", L"C:\\windows\\system32\\calc.exe", false},
        {"the scheme alone", L"https://", false},
        {"a quote ending the argument", L"https://example.com/\" /select,C:\\x", false},
        {"a space starting a second argument", L"https://example.com/ /root,C:\\x", false},
        {"a line break", L"https://example.com/\nx", false},
    };
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring explorer = std::wstring(windows) + L"\\explorer.exe";
    const HANDLE held = desktopUserToken()->get();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const AskedStarts asked;
        openAddressAsDesktopUser(c.address);
        ASSERT_EQ(!asked.list().empty(), c.opened);
        for (const AskedStart& start : asked.list())
        {
            EXPECT_EQ(start.token, held);
            EXPECT_EQ(start.application, explorer);
            EXPECT_EQ(start.commandLine, L"\"" + explorer + L"\" " + c.address);
        }
    }

    holdDesktopUserToken({});
    const AskedStarts asked;
    EXPECT_FALSE(openAddressAsDesktopUser(L"https://example.com/"));
    EXPECT_TRUE(asked.list().empty()) << "opened without a desktop user";
}

// ---- which token the product gets, judged by its own record ----

using Check = bool (*)(const tokens::Record&);

struct NamedCheck
{
    const char* name;
    Check passes;
};

// What the desktop user's (limited) token must give, on the facts Wine
// shows for it.
const NamedCheck shellTokenChecks[] = {{"not elevated", &tokens::isNotElevated}};

TEST_F(Launch, TheShellTokenGivesTheProductAnUnprivilegedToken)
{
    holdDesktopUserToken(tokens::limitedToken());
    ASSERT_NE(desktopUserToken(), nullptr) << "no limited token to stand in for the desktop user's";
    ASSERT_TRUE(launchWithShellToken(launcher, L""));
    const tokens::Record shell = launcherRecord();
    for (const NamedCheck& check : shellTokenChecks)
        EXPECT_TRUE(check.passes(shell)) << check.name;
}

// The control: our own token, unchanged, is caught by every check.
TEST_F(Launch, AProductWithTheInstallersOwnTokenFailsEveryCheck)
{
    ASSERT_TRUE(launchProcess(launcher, L""));
    const tokens::Record own = launcherRecord();
    for (const NamedCheck& check : shellTokenChecks)
        EXPECT_FALSE(check.passes(own)) << check.name;
}

}  // namespace
