// The application shell against the real process command line, the real
// named mutex and real installer processes under Wine.
#include "app/installer_application.h"
#include "tests/app/test_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::wstring ownPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

struct RunModeCase
{
    const wchar_t* arguments;
    int runMode;
};

class RunModeFromCommandLine : public testing::TestWithParam<RunModeCase>
{
};

TEST_P(RunModeFromCommandLine, ChildReportsRunMode)
{
    ::SetEnvironmentVariableW(L"PLOVIX_RUN_MODE_PROBE", L"1");
    ChildProcess child;
    const bool started = startProcess(L"\"" + ownPath() + L"\"" + GetParam().arguments, child);
    ::SetEnvironmentVariableW(L"PLOVIX_RUN_MODE_PROBE", nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(waitForExit(child, 30000), static_cast<DWORD>(GetParam().runMode));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunModeFromCommandLine,
    testing::Values(RunModeCase {L"", 0},
                    RunModeCase {L" update", 1},
                    RunModeCase {L" \"update\"", 1},
                    RunModeCase {L" update extra", 1},
                    RunModeCase {L" UPDATE", 0},
                    RunModeCase {L" Update", 0},
                    RunModeCase {L" updates", 0},
                    RunModeCase {L" \"update \"", 0},
                    RunModeCase {L" other update", 0},
                    RunModeCase {L" \"\" update", 0}));

const wchar_t* const windowTitle = L"Plovix0.1.6安装程序";

struct TitledWindows
{
    std::vector<HWND> windows;
    std::vector<DWORD> owners;
};

BOOL CALLBACK collectTitled(HWND window, LPARAM context)
{
    wchar_t title[128] = {};
    ::GetWindowTextW(window, title, 128);
    if (std::wstring(title) == windowTitle)
    {
        auto* found = reinterpret_cast<TitledWindows*>(context);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        found->windows.push_back(window);
        found->owners.push_back(owner);
    }
    return TRUE;
}

TitledWindows installerWindows()
{
    TitledWindows found;
    ::EnumWindows(&collectTitled, reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND waitForInstallerWindow(DWORD owner, DWORD milliseconds)
{
    for (DWORD waited = 0; waited < milliseconds; waited += 100)
    {
        const TitledWindows found = installerWindows();
        for (size_t i = 0; i < found.windows.size(); ++i)
            if (found.owners[i] == owner && ::IsWindowVisible(found.windows[i]))
                return found.windows[i];
        ::Sleep(100);
    }
    return nullptr;
}

std::wstring installerCommand(const wchar_t* arguments = L"")
{
    return L"\"" + windowsPathOf(PLOVIX_INSTALLER_EXE) + L"\"" + arguments;
}

class SingleInstance : public testing::Test
{
protected:
    void TearDown() override
    {
        for (ChildProcess* child : {&first, &second})
            if (child->process && waitForExit(*child, 0) == STILL_ACTIVE)
                ::TerminateProcess(child->process.get(), 1);
    }

    ChildProcess first;
    ChildProcess second;
};

TEST_F(SingleInstance, SecondInstallerEndsSilentlyWhileFirstRuns)
{
    ASSERT_TRUE(startProcess(installerCommand(), first));
    const HWND window = waitForInstallerWindow(first.id, 30000);
    ASSERT_NE(window, nullptr) << "the first installer showed no window";

    ASSERT_TRUE(startProcess(installerCommand(), second));
    EXPECT_EQ(waitForExit(second, 10000), 0u);

    const TitledWindows found = installerWindows();
    ASSERT_EQ(found.windows.size(), 1u);
    EXPECT_EQ(found.owners[0], first.id);
    EXPECT_EQ(waitForExit(first, 0), static_cast<DWORD>(STILL_ACTIVE));

    // The close request ends the first one normally while nothing is installing.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(waitForExit(first, 15000), 0u);
}

TEST_F(SingleInstance, HeldMutexRefusesEvenUpdateMode)
{
    platform::UniqueHandle held(::CreateMutexW(nullptr, TRUE, instanceMutexName));
    ASSERT_TRUE(held);
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    ASSERT_TRUE(startProcess(installerCommand(L" update"), second));
    EXPECT_EQ(waitForExit(second, 10000), 0u);
    EXPECT_TRUE(installerWindows().windows.empty());
}

} // namespace
