// Stopping the sample product's plovix.exe, running for real in the test
// prefix. The time checks tell "ended on the request" from "waited out the
// 5 s and terminated"; they are generous and no speed goal.
#include "platform/win32_api.h"
#include "steps/stop_product.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/waiting.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using steps::findRunningProducts;
using steps::RunningProduct;
using steps::stopRunningProduct;
using tool::desktopUserToken;
using tool::duplicateShellToken;
using tool::holdDesktopUserToken;

namespace
{

using namespace finishing;
using namespace testsupport;

constexpr auto clearlyBeforeTheWaitEnds = std::chrono::milliseconds(4000);
constexpr auto nearlyTheWholeWait = std::chrono::milliseconds(4500);

enum class Outcome
{
    EndsOnRequest,  // exit code 0 well before the 5 s are over
    Terminated,     // exit code 0 once the 5 s are over, and ended when the stop returns
    LeftRunning     // still running, and no wait
};

constexpr wchar_t outsideTheInstallation[] = L"<outside>";

struct StopCase
{
    const char* what;
    const wchar_t* folder;  // below the installation directory, or outsideTheInstallation
    const wchar_t* exeName;
    const wchar_t* arguments;
    Outcome outcome;
};

constexpr DWORD productAccess = SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION;

struct OpenedProcess
{
    DWORD access;
    DWORD id;
    bool operator==(const OpenedProcess& other) const { return access == other.access && id == other.id; }
    friend void PrintTo(const OpenedProcess& process, std::ostream* out)
    {
        *out << "process " << process.id << " with access 0x" << std::hex << process.access << std::dec;
    }
};

// Every OpenProcess, into `opened`, then made for real.
ScopedFake<&platform::Win32Api::OpenProcess> recordingOpenProcess(std::vector<OpenedProcess>& opened)
{
    return ScopedFake<&platform::Win32Api::OpenProcess>([&opened](DWORD access, BOOL inherit, DWORD processId) {
        opened.push_back({access, processId});
        return ::OpenProcess(access, inherit, processId);
    });
}

// A sample product with a marker folder of its own, so that two can run.
struct RunningSample
{
    ScratchFolder markers{scratchPrefix};
    std::unique_ptr<ChildProcess> process;

    bool wasAsked() const { return pathExists(markers.file(L"plovix-asked.txt")); }
};

// The products run as the user of the shell's token, which is held as the
// desktop user's, as the installer holds it.
class StopProduct : public testing::Test
{
protected:
    void SetUp() override { holdDesktopUserToken(duplicateShellToken()); }
    void TearDown() override { holdDesktopUserToken({}); }

    std::wstring installation() const { return installationFolder.path(); }

    std::unique_ptr<RunningSample> startProduct(const std::wstring& folder, const std::wstring& exeName,
                                                const std::wstring& arguments)
    {
        const std::wstring below
            = folder == outsideTheInstallation ? elsewhere.path() : installation() + L"\\" + folder;
        const std::wstring program = below + L"\\" + exeName;
        makeTree(below);
        if (!pathExists(program) && !::CopyFileW(besideTest(L"plovix.exe").c_str(), program.c_str(), FALSE))
            return nullptr;
        auto sample = std::make_unique<RunningSample>();
        const ScopedEnvironmentVariable markerFolder{L"PLOVIX_SAMPLE_MARKER_DIR", sample->markers.path().c_str()};
        sample->process = std::make_unique<ChildProcess>(program, arguments);
        if (!sample->process->started()
            || !eventually([&] { return pathExists(sample->markers.file(L"plovix-started.txt")); }))
            return nullptr;
        return sample;
    }

    ScratchFolder installationFolder{scratchPrefix};
    ScratchFolder elsewhere{scratchPrefix};
};

class StopRunningProduct : public StopProduct, public testing::WithParamInterface<StopCase>
{
};

TEST_P(StopRunningProduct, HandlesTheRunningProduct)
{
    const StopCase& c = GetParam();
    const auto product = startProduct(c.folder, c.exeName, c.arguments);
    ASSERT_NE(product, nullptr) << "the sample product did not start";

    {
        // The handle's rights do not let GetProcessId tell which process it is.
        std::vector<OpenedProcess> opened;
        const auto recording = recordingOpenProcess(opened);
        const std::vector<RunningProduct> found = findRunningProducts(installation());
        EXPECT_EQ(found.size(), c.outcome == Outcome::LeftRunning ? 0u : 1u);
        if (!found.empty())
            EXPECT_EQ(opened, std::vector<OpenedProcess>({{productAccess, product->process->id()}}));
    }

    const auto started = std::chrono::steady_clock::now();
    stopRunningProduct(installation());
    const auto took = std::chrono::steady_clock::now() - started;

    switch (c.outcome)
    {
        case Outcome::EndsOnRequest:
            EXPECT_EQ(product->process->waitForExit(0), std::optional<DWORD>(0));
            EXPECT_LT(took, clearlyBeforeTheWaitEnds);
            break;
        case Outcome::Terminated:
            EXPECT_EQ(product->process->waitForExit(0), std::optional<DWORD>(0)) << "not waited for";
            EXPECT_GE(took, nearlyTheWholeWait);
            EXPECT_TRUE(product->wasAsked());
            break;
        case Outcome::LeftRunning:
            EXPECT_TRUE(product->process->isRunning());
            EXPECT_FALSE(product->wasAsked());
            EXPECT_LT(took, clearlyBeforeTheWaitEnds);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopRunningProduct,
    testing::Values(
        StopCase{"exits on the request", L"0.1.6", L"plovix.exe", L"", Outcome::EndsOnRequest},
        StopCase{"upper-case name", L"0.1.6", L"PLOVIX.EXE", L"", Outcome::EndsOnRequest},
        StopCase{"ignores the request", L"0.1.6", L"plovix.exe", L"--ignore-exit", Outcome::Terminated},
        StopCase{"no message window", L"0.1.6", L"plovix.exe", L"--no-window", Outcome::LeftRunning},
        StopCase{"the window's owner is another program", L"0.1.6", L"other.exe", L"", Outcome::LeftRunning},
        StopCase{"a copy outside the installation", outsideTheInstallation, L"plovix.exe", L"", Outcome::LeftRunning},
        StopCase{"a copy two folders down", L"0.1.6\\bin", L"plovix.exe", L"", Outcome::LeftRunning},
        StopCase{"a copy in the installation directory itself", L".", L"plovix.exe", L"", Outcome::LeftRunning}),
    [](const testing::TestParamInfo<StopCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(StopProduct, ReturnsAtOnceWhenTheProductIsNotRunning)
{
    EXPECT_TRUE(findRunningProducts(installation()).empty());
    const auto started = std::chrono::steady_clock::now();
    stopRunningProduct(installation());
    EXPECT_LT(std::chrono::steady_clock::now() - started, clearlyBeforeTheWaitEnds);
}

TEST_F(StopProduct, ADirectoryRecordedWithItsSeparatorStillFindsTheProduct)
{
    const auto product = startProduct(L"0.1.6", L"plovix.exe", L"");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(findRunningProducts(installation() + L"\\").size(), 1u);
    stopRunningProduct(installation() + L"\\");
    EXPECT_EQ(product->process->waitForExit(0), std::optional<DWORD>(0));
}

TEST_F(StopProduct, OnlyTheOwnerOfTheWindowIsAskedAndStopped)
{
    const auto unrelated = startProduct(L"0.1.6", L"plovix.exe", L"--no-window");
    const auto owner = startProduct(L"0.1.5", L"plovix.exe", L"--ignore-exit");
    ASSERT_NE(unrelated, nullptr);
    ASSERT_NE(owner, nullptr);
    std::vector<OpenedProcess> opened;
    std::set<std::wstring> privilegesLookedUp;
    {
        const auto recording = recordingOpenProcess(opened);
        const ScopedFake<&platform::Win32Api::LookupPrivilegeValueW> recordingLookup(
            [&](LPCWSTR system, LPCWSTR name, PLUID luid) {
                privilegesLookedUp.insert(name);
                return ::LookupPrivilegeValueW(system, name, luid);
            });
        stopRunningProduct(installation());
    }

    EXPECT_TRUE(owner->wasAsked());
    EXPECT_EQ(owner->process->waitForExit(0), std::optional<DWORD>(0)) << "the owner was not stopped and waited for";
    EXPECT_FALSE(unrelated->wasAsked());
    EXPECT_TRUE(unrelated->process->isRunning()) << "a product without the window was stopped";

    EXPECT_EQ(opened, std::vector<OpenedProcess>({{productAccess, owner->process->id()}}));
    EXPECT_EQ(privilegesLookedUp.count(SE_DEBUG_NAME), 0u) << "SeDebugPrivilege was asked for";
}

// ---- the user: Wine knows one, so another is stood in for at the seam ----

// The token `desktopTokenShown` reports the local system account as its user.
BOOL anotherDesktopUser(HANDLE desktopTokenShown, HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size,
                        PDWORD needed)
{
    if (token != desktopTokenShown || kind != TokenUser)
        return ::GetTokenInformation(token, kind, buffer, size, needed);
    struct
    {
        TOKEN_USER user;
        BYTE sid[SECURITY_MAX_SID_SIZE];
    } answer = {};
    DWORD sidSize = sizeof(answer.sid);
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, answer.sid, &sidSize))
        return FALSE;
    *needed = sizeof(answer);
    if (buffer == nullptr || size < sizeof(answer))
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* user = static_cast<TOKEN_USER*>(buffer);
    std::memcpy(user + 1, answer.sid, sidSize);
    user->User.Sid = reinterpret_cast<PSID>(user + 1);
    user->User.Attributes = 0;
    return TRUE;
}

TEST_F(StopProduct, AProductOfAnotherUserOrWithoutADesktopUserIsLeftAlone)
{
    const auto product = startProduct(L"0.1.6", L"plovix.exe", L"");
    ASSERT_NE(product, nullptr);
    for (const bool desktopUser : {true, false})
    {
        SCOPED_TRACE(desktopUser ? "the desktop user is another user" : "no desktop user");
        if (!desktopUser)
            holdDesktopUserToken({});
        const auto held = desktopUserToken();
        const HANDLE desktopTokenShown = held != nullptr ? held->get() : nullptr;
        const ScopedFake<&platform::Win32Api::GetTokenInformation> anotherUser(
            [&](HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, PDWORD needed) {
                return anotherDesktopUser(desktopTokenShown, token, kind, buffer, size, needed);
            });
        EXPECT_TRUE(findRunningProducts(installation()).empty());
        stopRunningProduct(installation());
        EXPECT_FALSE(product->wasAsked());
        EXPECT_TRUE(product->process->isRunning());
    }
}

}  // namespace
