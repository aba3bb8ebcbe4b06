// Which process is taken for the desktop user's shell and which of its
// tokens is kept. Wine has no shell window, gives the desktop window to its
// explorer.exe and runs that shell with the full half of a split token
// (token_support.h); the rest (a shell window, an unelevated shell, another
// session user, a Windows that will not hand out the linked half) is made
// through the seam, around the real calls, which are recorded.
#include "platform/win32_api.h"
#include "tests/finishing/finishing_support.h"
#include "tests/finishing/token_support.h"
#include "tests/support/scoped_fake.h"
#include "tool/desktop_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <vector>

using tool::duplicateShellToken;

namespace
{

using namespace finishing;

// ---- the recording calls and what a case changes ----

struct Opened
{
    DWORD processId;
    DWORD access;
};

struct Duplicated
{
    HANDLE source;
    DWORD access;
    SECURITY_IMPERSONATION_LEVEL level;
    TOKEN_TYPE type;
};

struct Seen
{
    std::vector<Opened> processes;
    std::vector<DWORD> tokenAccess;
    HANDLE shellToken = nullptr;
    HANDLE linkedToken = nullptr;
    std::vector<Duplicated> duplicates;
    std::vector<void*> changedTexts;  // the stand-in's texts not yet freed
};

struct Changes
{
    HWND shellWindow = nullptr;              // what GetShellWindow returns
    const wchar_t* desktopImage = nullptr;   // the desktop owner's image, when set
    const wchar_t* sessionUser = nullptr;    // the session's user name, when set
    const wchar_t* sessionDomain = nullptr;  // and its domain
    int shellElevated = -1;                  // 0 or 1 forces the shell token's TokenElevation
    int linkedElevated = -1;                 // the same for the linked half
    bool shellSplit = true;                  // false: the shell token reads as not split
    bool linkedRefused = false;              // TokenLinkedToken fails
    bool duplicateRefused = false;           // DuplicateTokenEx fails, as for an identification token
};

HWND changedShellWindow(const Changes& changes)
{
    return changes.shellWindow;
}

HANDLE recordingOpenProcess(Seen& seen, DWORD access, BOOL inherit, DWORD processId)
{
    seen.processes.push_back({processId, access});
    return ::OpenProcess(access, inherit, processId);
}

BOOL changedImageName(const Changes& changes, HANDLE process, DWORD flags, LPWSTR path, PDWORD length)
{
    if (changes.desktopImage == nullptr)
        return ::QueryFullProcessImageNameW(process, flags, path, length);
    std::wcscpy(path, changes.desktopImage);
    *length = static_cast<DWORD>(std::wcslen(path));
    return TRUE;
}

BOOL recordingOpenProcessToken(Seen& seen, HANDLE process, DWORD access, PHANDLE token)
{
    seen.tokenAccess.push_back(access);
    const BOOL opened = ::OpenProcessToken(process, access, token);
    if (opened)
        seen.shellToken = *token;
    return opened;
}

BOOL forcedElevation(int elevated, LPVOID information, DWORD length, PDWORD returned)
{
    *returned = sizeof(TOKEN_ELEVATION);
    if (information == nullptr || length < sizeof(TOKEN_ELEVATION))
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(information)->TokenIsElevated = static_cast<DWORD>(elevated);
    return TRUE;
}

BOOL changedTokenInformation(Seen& seen, const Changes& changes, HANDLE token, TOKEN_INFORMATION_CLASS kind,
                             LPVOID information, DWORD length, PDWORD returned)
{
    const bool isShell = token == seen.shellToken;
    const bool isLinked = token == seen.linkedToken && token != nullptr;
    if (kind == TokenElevation && isShell && changes.shellElevated >= 0)
        return forcedElevation(changes.shellElevated, information, length, returned);
    if (kind == TokenElevation && isLinked && changes.linkedElevated >= 0)
        return forcedElevation(changes.linkedElevated, information, length, returned);
    if (kind == TokenElevationType && isShell && !changes.shellSplit && information != nullptr)
    {
        *static_cast<TOKEN_ELEVATION_TYPE*>(information) = TokenElevationTypeDefault;
        *returned = sizeof(TOKEN_ELEVATION_TYPE);
        return TRUE;
    }
    if (kind == TokenLinkedToken && changes.linkedRefused)
    {
        ::SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
        return FALSE;
    }
    const BOOL read = ::GetTokenInformation(token, kind, information, length, returned);
    if (read && kind == TokenLinkedToken)
        seen.linkedToken = static_cast<TOKEN_LINKED_TOKEN*>(information)->LinkedToken;
    return read;
}

BOOL changedSessionInformation(Seen& seen, const Changes& changes, HANDLE server, DWORD session, WTS_INFO_CLASS kind,
                               LPWSTR* text, DWORD* bytes)
{
    const wchar_t* changed = kind == WTSUserName ? changes.sessionUser
        : kind == WTSDomainName                  ? changes.sessionDomain
                                                 : nullptr;
    if (changed == nullptr)
        return ::WTSQuerySessionInformationW(server, session, kind, text, bytes);
    const size_t size = (std::wcslen(changed) + 1) * sizeof(wchar_t);
    *text = static_cast<LPWSTR>(::LocalAlloc(LMEM_FIXED, size));
    std::wcscpy(*text, changed);
    seen.changedTexts.push_back(*text);
    *bytes = static_cast<DWORD>(size);
    return TRUE;
}

void freeChanged(Seen& seen, PVOID memory)
{
    const auto handedOut = std::find(seen.changedTexts.begin(), seen.changedTexts.end(), memory);
    if (handedOut == seen.changedTexts.end())
        return ::WTSFreeMemory(memory);
    seen.changedTexts.erase(handedOut);
    ::LocalFree(memory);
}

BOOL recordingDuplicate(Seen& seen, const Changes& changes, HANDLE source, DWORD access,
                        LPSECURITY_ATTRIBUTES attributes, SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                        PHANDLE copy)
{
    seen.duplicates.push_back({source, access, level, type});
    if (changes.duplicateRefused)
    {
        ::SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
        return FALSE;
    }
    return ::DuplicateTokenEx(source, access, attributes, level, type, copy);
}

// Read past the seam.
bool isElevated(HANDLE token)
{
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    return !::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)
        || elevation.TokenIsElevated != 0;
}

DWORD desktopOwner()
{
    DWORD processId = 0;
    ::GetWindowThreadProcessId(::GetDesktopWindow(), &processId);
    return processId;
}

// ---- the cases ----

enum class Kept
{
    nothing,
    shellToken,  // the shell's own token
    linkedHalf   // its linked, unelevated half
};

struct Case
{
    const char* what;
    Changes changes;
    Kept kept;
};

class DesktopShell : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureShellRuns());
        ownWindow
            = ::CreateWindowExW(0, L"STATIC", L"shell stand-in", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(ownWindow, nullptr);
    }

    void TearDown() override { ::DestroyWindow(ownWindow); }

    // Runs the lookup under `c`; the token kept, if any.
    platform::UniqueHandle lookUp(const Changes& c)
    {
        seen = {};
        changes = c;
        return duplicateShellToken();
    }

    platform::ScopedWin32Override override;
    HWND ownWindow = nullptr;
    Seen seen;
    Changes changes;

private:
    template <auto Entry>
    using Fake = const testsupport::ScopedFake<Entry>;
    Fake<&platform::Win32Api::GetShellWindow> shellWindow{[this] { return changedShellWindow(changes); }};
    Fake<&platform::Win32Api::OpenProcess> openProcess{[this](DWORD access, BOOL inherit, DWORD processId) {
        return recordingOpenProcess(seen, access, inherit, processId);
    }};
    Fake<&platform::Win32Api::QueryFullProcessImageNameW> imageName{
        [this](HANDLE process, DWORD flags, LPWSTR path, PDWORD length) {
            return changedImageName(changes, process, flags, path, length);
        }};
    Fake<&platform::Win32Api::OpenProcessToken> openProcessToken{[this](HANDLE process, DWORD access, PHANDLE token) {
        return recordingOpenProcessToken(seen, process, access, token);
    }};
    Fake<&platform::Win32Api::GetTokenInformation> tokenInformation{
        [this](HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD length, PDWORD returned) {
            return changedTokenInformation(seen, changes, token, kind, information, length, returned);
        }};
    Fake<&platform::Win32Api::WTSQuerySessionInformationW> sessionInformation{
        [this](HANDLE server, DWORD session, WTS_INFO_CLASS kind, LPWSTR* text, DWORD* bytes) {
            return changedSessionInformation(seen, changes, server, session, kind, text, bytes);
        }};
    Fake<&platform::Win32Api::WTSFreeMemory> freeMemory{[this](PVOID memory) { freeChanged(seen, memory); }};
    Fake<&platform::Win32Api::DuplicateTokenEx> duplicate{
        [this](HANDLE source, DWORD access, LPSECURITY_ATTRIBUTES attributes, SECURITY_IMPERSONATION_LEVEL level,
               TOKEN_TYPE type, PHANDLE copy) {
            return recordingDuplicate(seen, changes, source, access, attributes, level, type, copy);
        }};
};

TEST_F(DesktopShell, TheShellIsFoundByItsWindowAndItsTokenTrustedOnlyAsTheSessionsUnelevatedUser)
{
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring beside = std::wstring(windows) + L"\\explorer.exe";
    const std::wstring elsewhere = L"C:\\users\\Public\\system32\\explorer.exe";

    const Case cases[] = {
        {"as under Wine: the desktop's explorer.exe, elevated with an unelevated half", {}, Kept::linkedHalf},
        {"an unelevated shell is kept as it is", {nullptr, nullptr, nullptr, nullptr, 0}, Kept::shellToken},
        {"the desktop's owner is another program", {nullptr, L"C:\\windows\\system32\\csrss.exe"}, Kept::nothing},
        {"an explorer.exe outside the system folder", {nullptr, elsewhere.c_str()}, Kept::nothing},
        {"the Windows folder's explorer.exe, which on Windows owns no desktop window",
         {nullptr, beside.c_str()},
         Kept::nothing},
        {"another user than the session's", {nullptr, nullptr, L"someone-else"}, Kept::nothing},
        {"the same name in another domain", {nullptr, nullptr, nullptr, L"ELSEWHERE"}, Kept::nothing},
        {"elevated without a split token", {nullptr, nullptr, nullptr, nullptr, -1, -1, false}, Kept::nothing},
        {"the linked half refused", {nullptr, nullptr, nullptr, nullptr, -1, -1, true, true}, Kept::nothing},
        {"the linked half elevated too", {nullptr, nullptr, nullptr, nullptr, -1, 1}, Kept::nothing},
        {"no copy can be made, as of an identification token",
         {nullptr, nullptr, nullptr, nullptr, -1, -1, true, false, true},
         Kept::nothing},
    };
    const DWORD owner = desktopOwner();
    ASSERT_NE(owner, 0u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const platform::UniqueHandle token = lookUp(c.changes);
        EXPECT_EQ(static_cast<bool>(token), c.kept != Kept::nothing);
        EXPECT_TRUE(seen.changedTexts.empty()) << "a session text was not freed";

        // Only the desktop's owner is ever opened, and for queries only.
        ASSERT_EQ(seen.processes.size(), 1u);
        EXPECT_EQ(seen.processes[0].processId, owner);
        EXPECT_EQ(seen.processes[0].access, static_cast<DWORD>(PROCESS_QUERY_LIMITED_INFORMATION));
        for (const DWORD access : seen.tokenAccess)
            EXPECT_EQ(access, static_cast<DWORD>(TOKEN_QUERY | TOKEN_DUPLICATE));
        if (c.kept == Kept::nothing)
            continue;
        ASSERT_EQ(seen.duplicates.size(), 1u);
        const Duplicated& copy = seen.duplicates[0];
        EXPECT_EQ(copy.source, c.kept == Kept::shellToken ? seen.shellToken : seen.linkedToken);
        EXPECT_EQ(copy.access,
                  static_cast<DWORD>(TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY));
        EXPECT_EQ(copy.level, SecurityImpersonation);
        EXPECT_EQ(copy.type, TokenPrimary);
        if (c.kept == Kept::linkedHalf)
            EXPECT_FALSE(isElevated(token.get()));
    }
}

// Windows gives the shell window to the shell alone; when there is one, the
// desktop window's owner is not asked.
TEST_F(DesktopShell, TheShellWindowsOwnerComesFirst)
{
    Changes c;
    c.shellWindow = ownWindow;
    const platform::UniqueHandle token = lookUp(c);
    ASSERT_EQ(seen.processes.size(), 1u);
    EXPECT_EQ(seen.processes[0].processId, ::GetCurrentProcessId());
    // Our own token is the full half of a split token, like Wine's shell's.
    EXPECT_TRUE(token);
    ASSERT_EQ(seen.duplicates.size(), 1u);
    EXPECT_EQ(seen.duplicates[0].source, seen.linkedToken);
}

}  // namespace
