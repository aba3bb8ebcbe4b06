#pragma once
// What the finishing tests share beyond tests/support: the product's link
// paths, the prefix's shell, and a registry whose two roots are redirected
// to scratch keys. Everything here calls Windows directly, never through the
// code under test.

#include "tests/support/processes.h"
#include "tests/support/registry.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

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
    const platform::UniqueSnapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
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

// Wine's RegOpenCurrentUser opens HKEY_USERS\<SID> directly, past a
// redirected HKEY_CURRENT_USER: the table entry for tests that write the
// desktop user's values into the scratch key that stands in for the hive.
inline LSTATUS WINAPI openRedirectedCurrentUser(REGSAM access, PHKEY key)
{
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, access, key);
}

// Whether an entry of the folder's DACL lets Everyone delete it, read past
// the seam.
inline bool everyoneMayDelete(const std::wstring& folder)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    const platform::UniqueLocalMemory owner(descriptor);
    PSID world = nullptr;
    if (dacl == nullptr || !::ConvertStringSidToSidW(L"S-1-1-0", &world))
        return false;
    const platform::UniqueLocalMemory worldOwner(world);
    for (DWORD index = 0; index < dacl->AceCount; ++index)
    {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (::GetAce(dacl, index, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE
            && ::EqualSid(&ace->SidStart, world) && (ace->Mask & DELETE) != 0)
            return true;
    }
    return false;
}

// A folder every Unix user may write to (mode 777), which Wine reports as
// one Everyone may change; back to 755 at the end.
class OpenToEveryone
{
public:
    OpenToEveryone(const std::wstring& parent, const std::wstring& name) : parent(parent), name(name)
    {
        isOpen = testsupport::runHostProgram(L"Z:\\bin\\chmod", L"777 \"" + name + L"\"", parent)
            && testsupport::eventually([&] { return everyoneMayDelete(parent + L"\\" + name); });
    }
    ~OpenToEveryone()
    {
        if (testsupport::runHostProgram(L"Z:\\bin\\chmod", L"755 \"" + name + L"\"", parent))
            testsupport::eventually([&] { return !everyoneMayDelete(parent + L"\\" + name); });
    }
    bool open() const { return isOpen; }

private:
    std::wstring parent;
    std::wstring name;
    bool isOpen = false;
};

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
        {HKEY_LOCAL_MACHINE, uninstallKey, L"QuietUninstallString", L"\"" + directory + L"\\uninstall.exe\" /S"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayIcon", directory + L"\\pvlauncher.exe"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayVersion", L"0.1.6"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"Publisher", L"Tavrenco"},
        {HKEY_LOCAL_MACHINE, uninstallKey, L"InstallLocation", directory},
        {HKEY_LOCAL_MACHINE, productKey, L"InstallPath", directory},
        {HKEY_CURRENT_USER, versionKey, L"current", L"0.1.6"},
        {HKEY_LOCAL_MACHINE, versionKey, L"current", L"0.1.6"},
        {HKEY_CURRENT_USER, versionKey, L"LastCheckTime", L"0"},
        {HKEY_LOCAL_MACHINE, versionKey, L"LastCheckTime", L"0"},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(testing::Message() << (e.root == HKEY_CURRENT_USER ? "HKCU " : "HKLM ") << e.name);
        const auto stored = testsupport::storedValue(e.root, e.key, e.name);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(stored->text, e.data);
        EXPECT_EQ(stored->bytes, (e.data.size() + 1) * sizeof(wchar_t));
    }
    // Neither a modify nor a repair mode is offered.
    for (const wchar_t* name : {L"NoModify", L"NoRepair"})
    {
        DWORD value = 0;
        DWORD bytes = sizeof(value);
        EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, uninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes),
                  ERROR_SUCCESS)
            << name;
        EXPECT_EQ(value, 1u) << name;
    }
}

}  // namespace finishing
