// The application shell against the real process command line, the real
// named mutex and real installer processes under Wine.
#include "installer/installer_app.h"
#include "tests/support/at_scope_end.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/installer_window.h"
#include "tests/support/processes.h"
#include "tests/support/unattended_run.h"
#include "tests/support/registry.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using installer::InstallerApp;
using installer::RunMode;

namespace
{

using testsupport::ChildProcess;
using testsupport::unattendedExitCode;
using testsupport::visibleWindowOf;

// This program again, as the probe that reports its run mode.
ChildProcess startProbe(const std::wstring& arguments)
{
    const testsupport::ScopedEnvironmentVariable probe(L"PLOVIX_RUN_MODE_PROBE", L"1");
    return ChildProcess(testsupport::thisProgram(), arguments);
}

struct RunModeCase
{
    const wchar_t* arguments;
    int runMode;
};

class RunModeFromCommandLine : public testing::TestWithParam<RunModeCase>
{
};

// The whole path: Windows' command line, its split and the controller's parse.
TEST_P(RunModeFromCommandLine, ChildReportsRunMode)
{
    const ChildProcess child = startProbe(GetParam().arguments);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.waitForExit(30000), static_cast<DWORD>(GetParam().runMode));
}

// What no real command line can carry: no arguments at all, an argument
// with a NUL inside, and a mode set before the parse.
TEST(RunModeFromArguments, ResetWithoutArgumentsKeptUnlessTheFirstIsExactlyUpdate)
{
    struct Case
    {
        std::vector<std::wstring> arguments;
        RunMode startMode;
        RunMode expected;
    };
    constexpr RunMode interactive = RunMode::interactive;
    constexpr RunMode update = RunMode::update;
    const Case cases[] = {
        {{}, update, interactive},
        {{L"installer.exe"}, update, interactive},
        {{L"installer.exe", std::wstring(L"update\0x", 8)}, interactive, interactive},
        {{L"installer.exe", L"x", L"update"}, update, update},
    };
    for (const Case& c : cases)
    {
        InstallerApp controller;
        controller.runMode = c.startMode;
        controller.parseCommandLine(c.arguments);
        EXPECT_EQ(controller.runMode, c.expected) << c.arguments.size() << " arguments";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunModeFromCommandLine,
                         testing::Values(RunModeCase{L"", 0}, RunModeCase{L"update", 1}, RunModeCase{L"\"update\"", 1},
                                         RunModeCase{L"update extra", 1}, RunModeCase{L"UPDATE", 0},
                                         RunModeCase{L"Update", 0}, RunModeCase{L"updates", 0},
                                         RunModeCase{L"\"update \"", 0}, RunModeCase{L"other update", 1},
                                         RunModeCase{L"\"\" update", 1}, RunModeCase{L"/S /D=C:\\a update", 0},
                                         RunModeCase{L"update /D=C:\\My Apps", 1}));

struct TitledWindows
{
    std::vector<HWND> windows;
    std::vector<DWORD> owners;
};

BOOL CALLBACK collectTitled(HWND window, LPARAM context)
{
    wchar_t title[128] = {};
    ::GetWindowTextW(window, title, 128);
    if (std::wstring(title) == testsupport::installerTitle)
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

const std::wstring installerPath = testsupport::windowsPathOf(PLOVIX_INSTALLER_EXE);

// Written out here, not taken from the installer: where the system has no
// private namespaces, as Wine, other installers meet the guard under this
// plain name (instance_guard_test.cpp: Windows' namespace, through the seam).
constexpr wchar_t instanceMutex[] = L"Installer-3F7A91C2-58E4-4B0D-A6C3-2D9E81F47B05";

TEST(SingleInstance, SecondInstallerEndsSilentlyWhileFirstRuns)
{
    const ChildProcess first(installerPath);
    ASSERT_TRUE(first.started());
    const HWND window = testsupport::waitForInstallerWindow(first.id());
    ASSERT_NE(window, nullptr) << "the first installer showed no window";

    const ChildProcess second(installerPath);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(testsupport::generousWait), 0u);

    const TitledWindows found = installerWindows();
    ASSERT_EQ(found.windows.size(), 1u);
    EXPECT_EQ(found.owners[0], first.id());
    EXPECT_TRUE(first.isRunning());

    // The close request ends the first one normally while nothing is installing.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.waitForExit(testsupport::generousWait), 0u);
}

const std::wstring smallDiskInstallerPath = testsupport::windowsPathOf(PLOVIX_SMALL_DISK_INSTALLER_EXE);

// Each row ends before anything is installed; the codes are the ones
// deployment tools map, written out here.
TEST(UnattendedExitCodes, RefusalsEndWithTheirCodeAndNoWindow)
{
    const testsupport::ScratchFolder scratch(L"plovix unattended");
    const struct
    {
        const char* what;
        const std::wstring& program;
        std::wstring arguments;
        bool holdMutex;
        const wchar_t* freeMib;
        DWORD expected;
    } cases[] = {
        {"unknown switch", installerPath, L"/S /Q", false, nullptr, 1639},
        {"help unattended", installerPath, L"/VERYSILENT /?", false, nullptr, 1639},
        {"empty directory", installerPath, L"/s /DIR=", false, nullptr, 1639},
        {"stray word", installerPath, L"update /S now", false, nullptr, 1639},
        {"bad switch beats a running installer", installerPath, L"/S /Q", true, nullptr, 1639},
        {"another installer", installerPath, L"/S", true, nullptr, 1618},
        {"another installer, update", installerPath, L"update /SILENT", true, nullptr, 1618},
        {"relative directory", installerPath, L"/S /DIR=relative\\folder", false, nullptr, 267},
        {"a device's name", installerPath, L"/S /DIR=C:\\CON", false, nullptr, 267},
        {"quiet, and an unknown switch", installerPath, L"/quiet /Q", false, nullptr, 1639},
        {"no user interface, another installer", installerPath, L"/qn", true, nullptr, 1618},
        {"silent, dashed, another installer", installerPath, L"-s", true, nullptr, 1618},
        {"silent, doubly dashed, another installer", installerPath, L"--silent", true, nullptr, 1618},
        {"what others pass by habit, another installer", installerPath,
         L"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /NOCANCEL /NORUN /NOICONS", true, nullptr, 1618},
        {"a short directory with spaces naming a device", installerPath, L"/S /D=C:\\My Apps\\CON", false, nullptr,
         267},
        {"volume too small", smallDiskInstallerPath, L"/S \"/DIR=" + scratch.file(L"small disk") + L"\"", false, L"100",
         112},
    };
    for (const auto& c : cases)
    {
        platform::UniqueHandle held;
        if (c.holdMutex)
            held.reset(::CreateMutexW(nullptr, TRUE, instanceMutex));
        const testsupport::ScopedEnvironmentVariable freeSpace(L"PLOVIX_TEST_FREE_MIB", c.freeMib);
        bool showedAWindow = false;
        EXPECT_EQ(unattendedExitCode(c.program, c.arguments, showedAWindow), c.expected) << c.what;
        EXPECT_FALSE(showedAWindow) << c.what;
    }
}

// A package older than the installed version: 1638 before anything, the
// directory's check included, unless /ALLOWDOWNGRADE lets it on (to the
// check of a device's name here, so nothing is installed).
TEST(UnattendedExitCodes, AnOlderPackageThanTheInstalledVersionEndsWith1638UnlessAllowed)
{
    const wchar_t versionKey[] = L"Software\\Tavrenco\\Plovix\\version";
    ASSERT_TRUE(testsupport::storeText(HKEY_LOCAL_MACHINE, versionKey, L"current", L"2.5.0"));
    const testsupport::AtScopeEnd forget([] { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco"); });
    const struct
    {
        const wchar_t* arguments;
        DWORD expected;
    } cases[] = {
        {L"/S /DIR=C:\\CON", 1638},
        {L"/qn update", 1638},
        {L"/S /ALLOWDOWNGRADE /DIR=C:\\CON", 267},
        {L"/S /allowdowngrade /Q", 1639},
    };
    for (const auto& c : cases)
    {
        bool showedAWindow = false;
        EXPECT_EQ(unattendedExitCode(installerPath, c.arguments, showedAWindow), c.expected)
            << testing::PrintToString(std::wstring(c.arguments));
        EXPECT_FALSE(showedAWindow);
    }
    ASSERT_TRUE(testsupport::storeText(HKEY_LOCAL_MACHINE, versionKey, L"current", L"0.1.6"));
    bool showedAWindow = false;
    EXPECT_EQ(unattendedExitCode(installerPath, L"/S /DIR=C:\\CON", showedAWindow), 267u)
        << "the same version again is no downgrade";
}

// /? alone: the switches in a message box, and nothing else; it ends with 0
// once the box is answered.
TEST(UnattendedExitCodes, HelpShowsABoxAndEndsWithZero)
{
    const ChildProcess child(installerPath, L"/?");
    ASSERT_TRUE(child.started());
    HWND box = nullptr;
    ASSERT_TRUE(testsupport::eventually([&] { return (box = visibleWindowOf(child.id())) != nullptr; })) << "no box";
    wchar_t title[128] = {};
    ::GetWindowTextW(box, title, 128);
    EXPECT_EQ(std::wstring(title), testsupport::installerTitle);
    EXPECT_TRUE(child.isRunning()) << "it must wait for the answer";
    // The box's own button: the answer a person gives.
    ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(box, WM_KEYUP, VK_RETURN, 0);
    EXPECT_EQ(child.waitForExit(testsupport::generousWait), 0u);
}

TEST(SingleInstance, HeldMutexRefusesEvenUpdateMode)
{
    platform::UniqueHandle held(::CreateMutexW(nullptr, TRUE, instanceMutex));
    ASSERT_TRUE(held);
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    const ChildProcess second(installerPath, L"update");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(testsupport::generousWait), 0u);
    EXPECT_TRUE(installerWindows().windows.empty());
}

}  // namespace
