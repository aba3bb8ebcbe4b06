// Starting the sample launcher for real in the test prefix; each launch is
// judged by the record pvlauncher.exe writes of how it was started and with
// which token. Wine enforces no integrity levels and runs its shell elevated
// (token_support.h), so each way of launching is judged on the facts Wine
// can show for it, and a launch with our own token is shown to fail them.
#include "platform/win32_api.h"
#include "tests/finishing/finishing_support.h"
#include "tests/finishing/token_support.h"
#include "tool/desktop_user.h"
#include "tool/launch.h"

#include <gtest/gtest.h>

#include <vector>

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
    {"launchWithMediumIntegrity", &launchWithMediumIntegrity},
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
        if (!eventually([&] { return pathExists(marker()); }))
            return {};
        std::map<std::wstring, std::wstring> record = readMarker(marker());
        ::DeleteFileW(marker().c_str());
        return record;
    }

    // Nothing was started: no process was created through the table since
    // `created` began counting, so no launcher can still write its record.
    bool launcherStayedAway(const CreatedProcesses& created) const
    {
        return created.count() == 0 && !pathExists(marker());
    }

    ScratchFolder scratch {scratchPrefix};
    ScratchFolder markers {scratchPrefix};
    ScopedEnvironmentVariable markerFolder {L"PLOVIX_SAMPLE_MARKER_DIR", markers.path().c_str()};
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

HANDLE WINAPI failingSnapshot(DWORD, DWORD)
{
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI failingOpenToken(HANDLE, DWORD, PHANDLE)
{
    return FALSE;
}

DWORD fakeMajorVersion = 0;

BOOL WINAPI fakeVersion(LPOSVERSIONINFOW info)
{
    info->dwMajorVersion = fakeMajorVersion;
    info->dwMinorVersion = 1;
    return TRUE;
}

BOOL WINAPI failingVersion(LPOSVERSIONINFOW)
{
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

TEST_F(Launch, WithoutAShellThereIsNoTokenAndNoShellLaunch)
{
    {
        platform::ScopedWin32Override override;
        platform::win32().CreateToolhelp32Snapshot = &failingSnapshot;
        EXPECT_FALSE(duplicateShellToken());
    }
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

// ---- which token the product gets, judged by its own record ----

using Check = bool (*)(const tokens::Record&);

struct NamedCheck
{
    const char* name;
    Check passes;
};

// What each way must give, on the facts Wine shows for it: the desktop
// user's (limited) token shows as not elevated; the restricted fall-back
// keeps the elevation under Wine, but not the administrator's group or
// privileges.
const NamedCheck shellTokenChecks[] = {{"not elevated", &tokens::isNotElevated}};
const NamedCheck fallbackChecks[] = {
    {"Administrators for deny only", &tokens::administratorsDenyOnly},
    {"no privilege but SeChangeNotifyPrivilege", &tokens::onlyChangeNotifyPrivilege},
};

TEST_F(Launch, EachWayGivesTheProductAnUnprivilegedToken)
{
    holdDesktopUserToken(tokens::limitedToken());
    ASSERT_NE(desktopUserToken(), nullptr) << "no limited token to stand in for the desktop user's";
    ASSERT_TRUE(launchWithShellToken(launcher, L""));
    const tokens::Record shell = launcherRecord();
    for (const NamedCheck& check : shellTokenChecks)
        EXPECT_TRUE(check.passes(shell)) << "shell token: " << check.name;

    ASSERT_TRUE(launchWithMediumIntegrity(launcher, L""));
    const tokens::Record fallback = launcherRecord();
    for (const NamedCheck& check : fallbackChecks)
        EXPECT_TRUE(check.passes(fallback)) << "fall-back: " << check.name;
}

// The control: our own token, unchanged, is caught by every check.
TEST_F(Launch, AProductWithTheInstallersOwnTokenFailsEveryCheck)
{
    ASSERT_TRUE(launchProcess(launcher, L""));
    const tokens::Record own = launcherRecord();
    for (const auto& checks : {std::vector<NamedCheck>(std::begin(shellTokenChecks), std::end(shellTokenChecks)),
                               std::vector<NamedCheck>(std::begin(fallbackChecks), std::end(fallbackChecks))})
        for (const NamedCheck& check : checks)
            EXPECT_FALSE(check.passes(own)) << check.name;
}

// ---- the fall-back's token ----

BOOL WINAPI failingRestrict(HANDLE, DWORD, DWORD, PSID_AND_ATTRIBUTES, DWORD, PLUID_AND_ATTRIBUTES, DWORD,
                            PSID_AND_ATTRIBUTES, PHANDLE)
{
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI failingSetInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI failingGetInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI failingLookup(LPCWSTR, LPCWSTR, PLUID)
{
    ::SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

// Never a plain launch with our own token instead.
TEST_F(Launch, TheFallBackStartsNothingWithoutItsRestrictedToken)
{
    struct Case
    {
        const char* what;
        void (*inject)(platform::Win32Api&);
    };
    const Case cases[] = {
        {"own token", [](platform::Win32Api& api) { api.OpenProcessToken = &failingOpenToken; }},
        {"privilege list", [](platform::Win32Api& api) { api.GetTokenInformation = &failingGetInformation; }},
        {"SeChangeNotifyPrivilege", [](platform::Win32Api& api) { api.LookupPrivilegeValueW = &failingLookup; }},
        {"restricted token", [](platform::Win32Api& api) { api.CreateRestrictedToken = &failingRestrict; }},
        {"integrity label", [](platform::Win32Api& api) { api.SetTokenInformation = &failingSetInformation; }},
    };
    const CreatedProcesses created;
    for (const Case& c : cases)
    {
        platform::ScopedWin32Override override;
        c.inject(platform::win32());
        EXPECT_FALSE(launchWithMediumIntegrity(launcher, L"")) << c.what;
    }
    EXPECT_TRUE(launcherStayedAway(created));
}

int integrityLabels = 0;

BOOL WINAPI countingSetInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID data, DWORD size)
{
    if (kind == TokenIntegrityLevel)
    {
        const auto* label = static_cast<const TOKEN_MANDATORY_LABEL*>(data);
        if (tokens::sidText(label->Label.Sid) == L"S-1-16-8192" && label->Label.Attributes == SE_GROUP_INTEGRITY)
            ++integrityLabels;
    }
    return ::SetTokenInformation(token, kind, data, size);
}

TEST_F(Launch, TheFallBackLowersIntegrityOnlyWhereThereAreLevels)
{
    platform::ScopedWin32Override override;
    platform::win32().GetVersionExW = &fakeVersion;
    platform::win32().SetTokenInformation = &countingSetInformation;

    for (const DWORD major : {DWORD{5}, DWORD{6}})
    {
        SCOPED_TRACE(major);
        fakeMajorVersion = major;
        integrityLabels = 0;
        ASSERT_TRUE(launchWithMediumIntegrity(launcher, L""));
        EXPECT_EQ(integrityLabels, major >= 6 ? 1 : 0);
        EXPECT_TRUE(tokens::administratorsDenyOnly(launcherRecord())) << "restricted all the same";
    }
}

TEST(IsVistaOrLater, ByMajorVersion)
{
    EXPECT_TRUE(isVistaOrLater()) << "Wine reports a system with integrity levels";

    struct Case
    {
        DWORD major;
        bool expected;
    };
    const Case cases[] = {{5, false}, {6, true}, {10, true}};
    platform::ScopedWin32Override override;
    platform::win32().GetVersionExW = &fakeVersion;
    for (const Case& c : cases)
    {
        fakeMajorVersion = c.major;
        EXPECT_EQ(isVistaOrLater(), c.expected) << c.major;
    }
    platform::win32().GetVersionExW = &failingVersion;
    EXPECT_FALSE(isVistaOrLater());
}

// ---- process lookup ----

struct FakeProcess
{
    DWORD id;
    const wchar_t* exe;
    DWORD session;
};

std::vector<FakeProcess> fakeProcesses;
size_t fakeCursor = 0;
const HANDLE fakeSnapshotHandle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7F00));
int fakeSnapshotsClosed = 0;
constexpr DWORD ownSession = 1;
constexpr DWORD ownProcessId = 4242;

HANDLE WINAPI fakeSnapshot(DWORD, DWORD)
{
    fakeCursor = 0;
    return fakeSnapshotHandle;
}

BOOL WINAPI fakeNext(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    if (snapshot != fakeSnapshotHandle || entry->dwSize != sizeof(PROCESSENTRY32W)
        || fakeCursor >= fakeProcesses.size())
        return FALSE;
    entry->th32ProcessID = fakeProcesses[fakeCursor].id;
    ::lstrcpynW(entry->szExeFile, fakeProcesses[fakeCursor].exe, MAX_PATH);
    ++fakeCursor;
    return TRUE;
}

BOOL WINAPI fakeFirst(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    fakeCursor = 0;
    return fakeNext(snapshot, entry);
}

DWORD WINAPI fakeOwnId()
{
    return ownProcessId;
}

BOOL WINAPI fakeSessionOf(DWORD processId, DWORD* session)
{
    if (processId == ownProcessId)
    {
        *session = ownSession;
        return TRUE;
    }
    for (const FakeProcess& process : fakeProcesses)
        if (process.id == processId)
        {
            *session = process.session;
            return TRUE;
        }
    return FALSE;
}

BOOL WINAPI countingClose(HANDLE handle)
{
    if (handle == fakeSnapshotHandle)
    {
        ++fakeSnapshotsClosed;
        return TRUE;
    }
    return ::CloseHandle(handle);
}

// The process list above in place of the system's, its snapshot closes counted.
void useFakeProcessList(platform::Win32Api& api)
{
    api.CreateToolhelp32Snapshot = &fakeSnapshot;
    api.Process32FirstW = &fakeFirst;
    api.Process32NextW = &fakeNext;
    api.CloseHandle = &countingClose;
}

TEST(FindProcessId, FirstMatchIgnoringCaseAndOptionallyInOwnSession)
{
    fakeProcesses = {
        {0, L"explorer.exe", ownSession},
        {10, L"EXPLORER.EXE", 2},
        {11, L"Explorer.exe", ownSession},
        {12, L"explorer.exe", ownSession},
        {13, L"plovix.exe", 2},
        {14, L"explorer.exe.bak", ownSession},
    };
    struct Case
    {
        const wchar_t* exe;
        bool sameSessionOnly;
        DWORD expected;
    };
    const Case cases[] = {
        {L"explorer.exe", false, 10},
        {L"explorer.exe", true, 11},
        {L"PLOVIX.EXE", false, 13},
        {L"plovix.exe", true, noProcessId},
        {L"explorer", false, noProcessId},
    };
    platform::ScopedWin32Override override;
    auto& api = platform::win32();
    useFakeProcessList(api);
    api.GetCurrentProcessId = &fakeOwnId;
    api.ProcessIdToSessionId = &fakeSessionOf;
    for (const Case& c : cases)
    {
        fakeSnapshotsClosed = 0;
        EXPECT_EQ(findProcessId(c.exe, c.sameSessionOnly), c.expected) << c.exe << " " << c.sameSessionOnly;
        EXPECT_EQ(fakeSnapshotsClosed, 1);
    }

    api.CreateToolhelp32Snapshot = &failingSnapshot;
    EXPECT_EQ(findProcessId(L"explorer.exe", false), noProcessId);
}

TEST(IsProcessNamed, ByIdAndNameIgnoringCaseAnywhereInTheList)
{
    fakeProcesses = {
        {20, L"explorer.exe", ownSession},
        {21, L"PLOVIX.EXE", 2},
        {22, L"plovix.exe.bak", ownSession},
    };
    struct Case
    {
        DWORD id;
        const wchar_t* exe;
        bool expected;
    };
    const Case cases[] = {
        {21, L"plovix.exe", true},
        {20, L"plovix.exe", false},
        {22, L"plovix.exe", false},
        {23, L"plovix.exe", false},
        {0, L"plovix.exe", false},
    };
    platform::ScopedWin32Override override;
    auto& api = platform::win32();
    useFakeProcessList(api);
    for (const Case& c : cases)
        EXPECT_EQ(isProcessNamed(c.id, c.exe), c.expected) << c.id << " " << c.exe;

    api.CreateToolhelp32Snapshot = &failingSnapshot;
    EXPECT_FALSE(isProcessNamed(21, L"plovix.exe"));
}

TEST(FindProcessId, FindsThePrefixShellInOwnSession)
{
    ASSERT_TRUE(ensureShellRuns());
    const DWORD shell = findProcessId(L"EXPLORER.EXE", true);
    ASSERT_NE(shell, noProcessId);
    DWORD shellSession = 99;
    DWORD session = 98;
    ASSERT_TRUE(::ProcessIdToSessionId(shell, &shellSession));
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
    EXPECT_EQ(shellSession, session);
    EXPECT_EQ(findProcessId(L"no-such-program.exe", false), noProcessId);
}

// ---- privileges ----

bool isPrivilegeEnabled(const wchar_t* name)
{
    LUID luid = {};
    platform::UniqueHandle token;
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)
        || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size))
        return false;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
        if (privileges->Privileges[i].Luid.LowPart == luid.LowPart
            && privileges->Privileges[i].Luid.HighPart == luid.HighPart)
            return (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    return false;
}

BOOL WINAPI failingAdjust(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD)
{
    return FALSE;
}

TEST(EnablePrivilege, EnablesItInTheProcessToken)
{
    ASSERT_TRUE(enablePrivilege(SE_DEBUG_NAME));
    EXPECT_TRUE(isPrivilegeEnabled(SE_DEBUG_NAME));
}

TEST(EnablePrivilege, FailsWhenTheTokenOrTheAdjustmentFails)
{
    {
        platform::ScopedWin32Override override;
        platform::win32().OpenProcessToken = &failingOpenToken;
        EXPECT_FALSE(enablePrivilege(SE_DEBUG_NAME));
    }
    platform::ScopedWin32Override override;
    platform::win32().AdjustTokenPrivileges = &failingAdjust;
    EXPECT_FALSE(enablePrivilege(SE_DEBUG_NAME));
}

} // namespace
