// The sample product's programs, started for real: the running product ends
// on the installer's exit request and only on it, and the launcher leaves a
// faithful record of how it was started.

#include "tests/sample/test_files.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/markers.h"
#include "tests/support/processes.h"
#include "tests/support/waiting.h"

#include "platform/unique_resource.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using sampletest::productFile;
using testsupport::ChildProcess;
using testsupport::eventually;
using testsupport::generousWait;
using testsupport::readMarker;
using testsupport::ScopedEnvironmentVariable;
using testsupport::ScratchFolder;

constexpr wchar_t productWindowClass[] = L"ORB-NATIVEMSG-9B2E6D14-C0A7-4F38-B51D-7E04A3C86F29";
constexpr UINT exitRequest = 32869;
// What the test ends a product with: the product's own end is code 0.
constexpr DWORD killedCode = 1;

// Delivers a message and returns once the product's window has handled it,
// so that a wait for an exit it might cause starts only then.
bool handled(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, generousWait, &result) != 0;
}

// The product's message-only window that belongs to the given process, if any.
HWND findProductWindow(DWORD processId)
{
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, productWindowClass, nullptr); window;
         window = FindWindowExW(HWND_MESSAGE, window, productWindowClass, nullptr))
    {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return window;
    }
    return nullptr;
}

std::wstring currentUser()
{
    wchar_t name[257] = {};
    DWORD size = ARRAYSIZE(name);
    GetUserNameW(name, &size);
    return name;
}

using Fields = std::map<std::wstring, std::wstring>;
// The genuine exit request, as plovix-ended.txt names a message.
const Fields theExitRequest = {{L"message", std::to_wstring(exitRequest)}, {L"wParam", L"0"}, {L"lParam", L"0"}};

// Each test gets its own marker folder, which the sample programs use.
class SampleProductTest : public ::testing::Test
{
protected:
    // The message that ended the product's loop, as the product recorded it.
    Fields endedBy() const { return readMarker(markers.file(L"plovix-ended.txt")); }

    ScratchFolder markers;
    ScopedEnvironmentVariable markerFolder{L"PLOVIX_SAMPLE_MARKER_DIR", markers.path().c_str()};

    // Starts plovix.exe and waits until it says it is ready.
    std::unique_ptr<ChildProcess> startProduct(const std::wstring& arguments)
    {
        auto product = std::make_unique<ChildProcess>(productFile(L"plovix.exe"), arguments);
        EXPECT_TRUE(product->started());
        EXPECT_TRUE(eventually([&] { return testsupport::pathExists(markers.file(L"plovix-started.txt")); }))
            << "plovix.exe did not report that it is ready";
        return product;
    }
};

TEST_F(SampleProductTest, ExitRequestEndsTheProductWithCodeZero)
{
    const auto product = startProduct(L"");
    const HWND window = findProductWindow(product->id());
    ASSERT_NE(window, nullptr) << "no message-only window of the product's class";

    ASSERT_TRUE(PostMessageW(window, exitRequest, 0, 0));

    EXPECT_EQ(product->waitForExit(generousWait), std::optional<DWORD>(0));
    EXPECT_EQ(readMarker(markers.file(L"plovix-asked.txt"))[L"ending"], L"1");
    EXPECT_EQ(endedBy(), theExitRequest);
}

TEST_F(SampleProductTest, OtherMessagesDoNotEndTheProduct)
{
    struct Case
    {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {"word parameter set", exitRequest, 1, 0},
        {"long parameter set", exitRequest, 0, 1},
        {"neighbouring message", exitRequest - 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const wchar_t* marker : {L"plovix-started.txt", L"plovix-asked.txt", L"plovix-ended.txt"})
            DeleteFileW(markers.file(marker).c_str());
        const auto product = startProduct(L"");
        const HWND window = findProductWindow(product->id());
        ASSERT_NE(window, nullptr);

        ASSERT_TRUE(handled(window, c.message, c.wParam, c.lParam));
        EXPECT_FALSE(testsupport::pathExists(markers.file(L"plovix-asked.txt")));

        // The real request ends it, and the product names that one as its end,
        // not the message before it.
        ASSERT_TRUE(PostMessageW(window, exitRequest, 0, 0));
        EXPECT_EQ(product->waitForExit(generousWait), std::optional<DWORD>(0));
        EXPECT_EQ(endedBy(), theExitRequest);
    }
}

TEST_F(SampleProductTest, IgnoreExitSwitchKeepsTheProductRunning)
{
    const auto product = startProduct(L"--ignore-exit");
    const HWND window = findProductWindow(product->id());
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(handled(window, exitRequest, 0, 0));
    // Recorded while the request was handled, also when it is ignored.
    ASSERT_TRUE(testsupport::pathExists(markers.file(L"plovix-asked.txt")));
    EXPECT_EQ(readMarker(markers.file(L"plovix-asked.txt"))[L"ending"], L"0");

    // It was still there to be ended by the test: no end of its own.
    product->kill();
    EXPECT_EQ(product->waitForExit(generousWait), std::optional<DWORD>(killedCode));
    EXPECT_FALSE(testsupport::pathExists(markers.file(L"plovix-ended.txt")));
}

TEST_F(SampleProductTest, NoWindowSwitchRunsWithoutTheWindow)
{
    const auto product = startProduct(L"--no-window");

    EXPECT_EQ(findProductWindow(product->id()), nullptr);
    EXPECT_EQ(readMarker(markers.file(L"plovix-started.txt"))[L"window"], L"0");
    EXPECT_EQ(product->waitForExit(0), std::nullopt);
}

// The launcher records how it was started.
TEST_F(SampleProductTest, TheLauncherRecordsHowItWasStarted)
{
    // Integrity levels a token can carry: untrusted, low, medium, medium plus, high, system.
    const std::set<std::wstring> integrityLevels = {L"0", L"4096", L"8192", L"8448", L"12288", L"16384"};
    ScratchFolder workingDirectory;
    // As the installer starts the launcher: quoted path, a space, no arguments.
    const ChildProcess program(productFile(L"pvlauncher.exe"), L"", workingDirectory.path());
    ASSERT_TRUE(program.started());
    ASSERT_EQ(program.waitForExit(generousWait), std::optional<DWORD>(0));

    auto fields = readMarker(markers.file(L"pvlauncher-ran.txt"));
    EXPECT_EQ(fields[L"commandLine"], L"\"" + productFile(L"pvlauncher.exe") + L"\" ");
    EXPECT_EQ(fields[L"workingDirectory"], workingDirectory.path());
    EXPECT_EQ(fields[L"user"], currentUser());
    EXPECT_TRUE(fields[L"elevated"] == L"0" || fields[L"elevated"] == L"1") << fields[L"elevated"];
    EXPECT_EQ(integrityLevels.count(fields[L"integrity"]), 1u) << fields[L"integrity"];
    EXPECT_EQ(fields[L"pid"], std::to_wstring(program.id()));
}

// "<name>:<hex attributes>" items joined by commas, as a map.
std::map<std::wstring, DWORD> recordedItems(const std::wstring& text)
{
    std::map<std::wstring, DWORD> items;
    std::wstringstream list(text);
    std::wstring item;
    while (std::getline(list, item, L','))
    {
        const size_t colon = item.rfind(L':');
        if (colon != std::wstring::npos && item.compare(colon + 1, 2, L"0x") == 0)
            items[item.substr(0, colon)] = std::wcstoul(item.c_str() + colon + 3, nullptr, 16);
    }
    return items;
}

std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
        buffer.clear();
    return buffer;
}

// The launcher, started with our token, records our token's groups and
// privileges with their attributes, and its elevation type.
TEST_F(SampleProductTest, LauncherRecordsItsTokensGroupsAndPrivileges)
{
    platform::UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    std::map<std::wstring, DWORD> groups;
    const std::vector<unsigned char> groupData = tokenInformation(token.get(), TokenGroups);
    ASSERT_FALSE(groupData.empty());
    const auto* groupList = reinterpret_cast<const TOKEN_GROUPS*>(groupData.data());
    for (DWORD i = 0; i < groupList->GroupCount; ++i)
    {
        LPWSTR sid = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(groupList->Groups[i].Sid, &sid));
        const platform::UniqueLocalMemory owner(sid);
        groups[sid] = groupList->Groups[i].Attributes;
    }
    std::map<std::wstring, DWORD> privileges;
    const std::vector<unsigned char> privilegeData = tokenInformation(token.get(), TokenPrivileges);
    ASSERT_FALSE(privilegeData.empty());
    const auto* privilegeList = reinterpret_cast<const TOKEN_PRIVILEGES*>(privilegeData.data());
    for (DWORD i = 0; i < privilegeList->PrivilegeCount; ++i)
    {
        LUID luid = privilegeList->Privileges[i].Luid;
        wchar_t name[128] = {};
        DWORD length = ARRAYSIZE(name);
        ASSERT_TRUE(LookupPrivilegeNameW(nullptr, &luid, name, &length));
        privileges[name] = privilegeList->Privileges[i].Attributes;
    }
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenElevationType, &type, sizeof(type), &size));

    const ChildProcess program(productFile(L"pvlauncher.exe"), L"", markers.path());
    ASSERT_TRUE(program.started());
    ASSERT_EQ(program.waitForExit(generousWait), std::optional<DWORD>(0));

    auto fields = readMarker(markers.file(L"pvlauncher-ran.txt"));
    EXPECT_EQ(recordedItems(fields[L"groups"]), groups) << fields[L"groups"];
    EXPECT_EQ(recordedItems(fields[L"privileges"]), privileges) << fields[L"privileges"];
    EXPECT_EQ(fields[L"elevationType"], std::to_wstring(static_cast<int>(type)));
}

TEST_F(SampleProductTest, LauncherWritesBesideItselfWithoutMarkerFolderAndReplacesOldMarker)
{
    ScopedEnvironmentVariable noMarkerFolder(L"PLOVIX_SAMPLE_MARKER_DIR", nullptr);
    ScratchFolder installed;
    const std::wstring launcher = installed.file(L"pvlauncher.exe");
    ASSERT_TRUE(CopyFileW(productFile(L"pvlauncher.exe").c_str(), launcher.c_str(), FALSE));
    const std::wstring marker = installed.file(L"pvlauncher-ran.txt");
    {
        platform::UniqueFile stale(
            CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(stale && WriteFile(stale.get(), "stale", 5, &written, nullptr));
    }

    const ChildProcess program(launcher, L"--from-test", installed.path());
    ASSERT_TRUE(program.started());
    ASSERT_EQ(program.waitForExit(generousWait), std::optional<DWORD>(0));

    auto fields = readMarker(marker);
    EXPECT_EQ(fields[L"pid"], std::to_wstring(program.id()));
    EXPECT_EQ(fields[L"commandLine"], L"\"" + launcher + L"\" --from-test");
    EXPECT_FALSE(testsupport::pathExists(markers.file(L"pvlauncher-ran.txt")));
}

}  // namespace
