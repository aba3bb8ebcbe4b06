// DLL planting: the installer runs elevated, often from a downloads folder
// that other programs write to. A DLL placed beside it under the name of one
// that it, JUCE or the system loads for it must never be loaded. The same
// program built without the search restriction shows that the planted DLLs
// are the kind that gets loaded, so the installer's clean result means
// something.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace
{

using namespace reliability;

// Everything the installer loads under Wine (WINEDEBUG=+loaddll), the DLLs of
// its imports that are not known DLLs on Windows, and what JUCE may load by name.
const wchar_t* const everyLoadedName[] = {
    L"advapi32.dll", L"combase.dll", L"comctl32.dll", L"comdlg32.dll", L"compstui.dll", L"d2d1.dll",
    L"dnsapi.dll", L"dwmapi.dll", L"dwrite.dll", L"dxgi.dll", L"gdi32.dll", L"imm32.dll", L"iphlpapi.dll",
    L"mpr.dll", L"msacm32.dll", L"msvcrt.dll", L"nsi.dll", L"ole32.dll", L"oleaut32.dll", L"opengl32.dll",
    L"rpcrt4.dll", L"sechost.dll", L"setupapi.dll", L"shcore.dll", L"shell32.dll", L"shlwapi.dll",
    L"ucrtbase.dll", L"user32.dll", L"userenv.dll", L"uxtheme.dll", L"version.dll", L"win32u.dll",
    L"wined3d.dll", L"wininet.dll", L"winmm.dll", L"winspool.drv", L"ws2_32.dll", L"wsock32.dll", L"zlib1.dll",
};

struct PlantingCase
{
    const char* name;
    const char* program;
    std::vector<std::wstring> planted;
    bool restricted;  // false: at least one planted DLL must be loaded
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
    {"without the restriction a planted DLL is loaded", PLOVIX_UNRESTRICTED_EXE, {L"shcore.dll"}, false},
    {"the installer loads no DLL planted beside it", PLOVIX_INSTALLER_EXE,
     std::vector<std::wstring>(std::begin(everyLoadedName), std::end(everyLoadedName)), true},
};

class DllPlanting : public testing::TestWithParam<PlantingCase>
{
};

TEST_P(DllPlanting, OnlySystemDllsAreLoaded)
{
    const PlantingCase& planting = GetParam();
    ScratchFolder downloads;
    const std::wstring program = downloads.path() + L"\\setup.exe";
    ASSERT_TRUE(::CopyFileW(windowsPathOf(planting.program).c_str(), program.c_str(), FALSE));
    for (const std::wstring& name : planting.planted)
        ASSERT_TRUE(::CopyFileW(windowsPathOf(PLOVIX_PLANTED_DLL).c_str(), (downloads.path() + L"\\" + name).c_str(),
                                FALSE));

    {
        ChildProcess installer(program, L"");
        ASSERT_TRUE(installer.started());
        // By the time its window shows, the installer has loaded what it needs
        // to start, JUCE's windowing included.
        ASSERT_TRUE(eventually([&] { return installerWindow(installer.id()) != nullptr || !installer.isRunning(); },
                               60000));
        const HWND window = installerWindow(installer.id());
        ASSERT_NE(window, nullptr) << "the installer did not show its window";
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(installer.waitForExit(30000), std::optional<DWORD>(0));
    }

    const std::vector<std::wstring> loaded = loadedMarkers(downloads.path());
    if (planting.restricted)
        EXPECT_TRUE(loaded.empty()) << "loaded from beside the installer: " << testing::PrintToString(loaded);
    else
        EXPECT_FALSE(loaded.empty()) << "nothing planted was loaded: the test would see no fault";
}

INSTANTIATE_TEST_SUITE_P(Planted, DllPlanting, testing::ValuesIn(plantingCases));

} // namespace
