// DLL planting: the installer runs elevated, often from a downloads folder
// that other programs write to. A DLL placed beside it under the name of one
// that it, JUCE or the system loads for it must never be loaded. The two ways
// one gets in are shown first, under the same system: what an ordinarily
// imported DLL imports (the installer delay-loads its imports), and a DLL that
// JUCE loads by bare name at run time, here UI Automation when the window is
// asked for its accessibility root (the installer restricts the search to the
// system folder before anything runs).
#include "tests/support/files.h"
#include "tests/support/installer_window.h"
#include "tests/support/processes.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace
{

using namespace testsupport;

// Everything the installer loads under Wine (WINEDEBUG=+loaddll), the DLLs of
// its imports that are not known DLLs on Windows, and what JUCE may load by name.
const std::vector<std::wstring> everyLoadedName = {
    L"advapi32.dll", L"combase.dll",  L"comctl32.dll", L"comdlg32.dll", L"compstui.dll",
    L"d2d1.dll",     L"dnsapi.dll",   L"dwmapi.dll",   L"dwrite.dll",   L"dxgi.dll",
    L"gdi32.dll",    L"imm32.dll",    L"iphlpapi.dll", L"mpr.dll",      L"msacm32.dll",
    L"msvcrt.dll",   L"nsi.dll",      L"ole32.dll",    L"oleaut32.dll", L"opengl32.dll",
    L"rpcrt4.dll",   L"sechost.dll",  L"setupapi.dll", L"shcore.dll",   L"shell32.dll",
    L"shlwapi.dll",  L"ucrtbase.dll", L"user32.dll",   L"userenv.dll",  L"uxtheme.dll",
    L"version.dll",  L"win32u.dll",   L"wined3d.dll",  L"wininet.dll",  L"winmm.dll",
    L"winspool.drv", L"ws2_32.dll",   L"wsock32.dll",  L"zlib1.dll",    L"UIAutomationCore.dll",
    L"netapi32.dll", L"mapi32.dll",
};

// What the window is asked for, making JUCE load UIAutomationCore.dll by name.
constexpr LPARAM uiaRootObjectId = -25;

struct PlantingCase
{
    const char* name;
    const char* program;
    const wchar_t* arguments;
    std::vector<std::wstring> planted;
    bool loadsPlanted;
    bool showsWindow;  // the installer: asked for its accessibility root, then closed
};

std::ostream& operator<<(std::ostream& out, const PlantingCase& c)
{
    return out << c.name;
}

std::vector<std::wstring> loadedMarkers(const std::wstring& folder)
{
    std::vector<std::wstring> loaded;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder), error))
        if (entry.path().extension() == L".loaded")
            loaded.push_back(entry.path().filename().wstring());
    return loaded;
}

const PlantingCase plantingCases[] = {
    {"an imported DLL brings in what it imports from beside the program",
     PLOVIX_IMPORT_PROBE_EXE,
     L"",
     {L"shcore.dll"},
     true,
     false},
    {"the installer without its search restriction loads a planted DLL",
     PLOVIX_UNRESTRICTED_EXE,
     L"",
     {L"UIAutomationCore.dll"},
     true,
     true},
    {"the installer loads no DLL planted beside it", PLOVIX_INSTALLER_EXE, L"", everyLoadedName, false, true},
};

class DllPlanting : public testing::TestWithParam<PlantingCase>
{
};

TEST_P(DllPlanting, LoadsFromBesideTheProgramOnlyWithoutProtection)
{
    const PlantingCase& planting = GetParam();
    ScratchFolder downloads;
    const std::wstring program = downloads.path() + L"\\setup.exe";
    ASSERT_TRUE(::CopyFileW(windowsPathOf(planting.program).c_str(), program.c_str(), FALSE));
    for (const std::wstring& name : planting.planted)
        ASSERT_TRUE(
            ::CopyFileW(windowsPathOf(PLOVIX_PLANTED_DLL).c_str(), (downloads.path() + L"\\" + name).c_str(), FALSE));

    {
        ChildProcess child(program, planting.arguments);
        ASSERT_TRUE(child.started());
        if (planting.showsWindow)
        {
            // By the time its window shows, the installer has loaded what it
            // needs to start, JUCE's windowing included.
            const HWND window = waitForInstallerWindow(child.id(), 60000);
            ASSERT_NE(window, nullptr) << "the installer did not show its window";
            // Handled, not merely sent: on a busy machine a short or "hung"
            // bound would give up and leave the accessibility DLL unloaded.
            DWORD_PTR answer = 0;
            EXPECT_NE(
                ::SendMessageTimeoutW(window, WM_GETOBJECT, 0, uiaRootObjectId, SMTO_NORMAL, generousWait, &answer), 0)
                << "the installer did not handle WM_GETOBJECT";
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(child.waitForExit(30000), std::optional<DWORD>(0));
    }

    const std::vector<std::wstring> loaded = loadedMarkers(downloads.path());
    if (planting.loadsPlanted)
        EXPECT_FALSE(loaded.empty()) << "nothing planted was loaded: this system would show no fault";
    else
        EXPECT_TRUE(loaded.empty()) << "loaded from beside the program: " << testing::PrintToString(loaded);
}

INSTANTIATE_TEST_SUITE_P(Planted, DllPlanting, testing::ValuesIn(plantingCases));

}  // namespace
