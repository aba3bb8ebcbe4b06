#pragma once
// What the finishing tests share beyond tests/support: the product's link
// paths, the prefix's shell, and a registry whose two roots are redirected
// to scratch keys. Everything here calls Windows directly, never through the
// code under test.

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace finishing
{

// Scratch folders with a space in their names, so that every path the
// finishing steps handle has one.
constexpr wchar_t scratchPrefix[] = L"plovix finishing";

inline std::wstring specialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
    return path;
}

inline bool isProcessRunning(const wchar_t* exeName)
{
    const platform::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        if (::lstrcmpiW(entry.szExeFile, exeName) == 0)
            return true;
    return false;
}

// Wine starts its shell, explorer.exe, only once a process of the prefix
// needs the desktop; a logged-on Windows session always has it running.
inline bool ensureShellRuns()
{
    ::GetDesktopWindow();
    return testsupport::eventually([] { return isProcessRunning(L"explorer.exe"); });
}

// Points HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process at two
// empty scratch keys, so that each test starts from a machine without
// records, and deletes them at the end.
class RedirectedRegistry
{
public:
    RedirectedRegistry()
    {
        scratchPath = L"Software\\PlovixFinishingTests\\" + std::to_wstring(::GetCurrentProcessId());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        // Both keys first: once HKEY_CURRENT_USER is redirected, it no longer
        // leads to the real one.
        createScratchKey(L"\\user", currentUser);
        createScratchKey(L"\\machine", localMachine);
        if (!isActive() || ::RegOverridePredefKey(HKEY_CURRENT_USER, currentUser.get()) != ERROR_SUCCESS
            || ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, localMachine.get()) != ERROR_SUCCESS)
            redirected = false;
    }
    ~RedirectedRegistry()
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        currentUser.reset();
        localMachine.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\PlovixFinishingTests");  // only once empty
    }
    RedirectedRegistry(const RedirectedRegistry&) = delete;
    RedirectedRegistry& operator=(const RedirectedRegistry&) = delete;

    bool isActive() const { return redirected && currentUser && localMachine; }

private:
    void createScratchKey(const wchar_t* name, platform::UniqueRegistryKey& key)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, (scratchPath + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          key.put(), nullptr);
    }

    bool redirected = true;
    std::wstring scratchPath;
    platform::UniqueRegistryKey currentUser;
    platform::UniqueRegistryKey localMachine;
};

// A registry value as stored, read without the code under test.
struct StoredValue
{
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ data without its terminating NUL
    DWORD bytes = 0;
};

inline std::optional<StoredValue> storedValue(HKEY root, const std::wstring& key, const std::wstring& name)
{
    platform::UniqueRegistryKey opened;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS)
        return std::nullopt;
    StoredValue value;
    wchar_t data[2048] = {};
    value.bytes = sizeof(data);
    if (::RegQueryValueExW(opened.get(), name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                           &value.bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    if (value.type == REG_SZ && value.bytes >= sizeof(wchar_t))
        value.text.assign(data, value.bytes / sizeof(wchar_t) - 1);
    return value;
}

inline bool storeRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                     DWORD bytes)
{
    platform::UniqueRegistryKey opened;
    return ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(), nullptr)
            == ERROR_SUCCESS
        && ::RegSetValueExW(opened.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes)
            == ERROR_SUCCESS;
}

inline bool storeText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text)
{
    return storeRaw(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The product's keys, spelled out apart from the code under test.
constexpr wchar_t uninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix";
constexpr wchar_t productKey[] = L"Software\\Tavrenco\\Plovix";
constexpr wchar_t versionKey[] = L"Software\\Tavrenco\\Plovix\\version";

// Every value that a finished installation of Plovix 0.1.6 into `directory`
// records, each stored as REG_SZ with exactly that text.
inline void expectInstallationRecords(const std::wstring& directory)
{
    struct Expected
    {
        HKEY root;
        const wchar_t* key;
        const wchar_t* name;
        std::wstring data;
    };
    const Expected expected[] = {
        {HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayName", L"Plovix 0.1.6"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"UninstallString", L"\"" + directory + L"\\uninstall.exe\""},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayIcon", directory + L"\\pvlauncher.exe"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayVersion", L"0.1.6"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"Publisher", L"Tavrenco"},
        {HKEY_LOCAL_MACHINE, productKey, L"InstallPath", directory},
        {HKEY_CURRENT_USER, versionKey, L"current", L"0.1.6"},
        {HKEY_LOCAL_MACHINE, versionKey, L"current", L"0.1.6"},
        {HKEY_CURRENT_USER, versionKey, L"LastCheckTime", L"0"},
        {HKEY_LOCAL_MACHINE, versionKey, L"LastCheckTime", L"0"},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(testing::Message() << (e.root == HKEY_CURRENT_USER ? "HKCU " : "HKLM ") << e.name);
        const auto stored = storedValue(e.root, e.key, e.name);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(stored->text, e.data);
        EXPECT_EQ(stored->bytes, (e.data.size() + 1) * sizeof(wchar_t));
    }
}

} // namespace finishing
