// The single-instance guard. Wine 8 has no private namespaces (it exports
// only a stub of CreateBoundaryDescriptorW), so what Windows does with them
// is a stand-in through the seam: a namespace is found by its boundary's
// name and SIDs, creating one that exists fails, and "alias\name" names an
// object of a namespace this process has open, here a real mutex under a
// name of the namespace's own that no other code uses. The plain name that
// Wine gets instead is shown for real.
#include "app/instance_guard.h"
#include "platform/win32_api.h"
#include "tests/support/scoped_fake.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// Other installers and the product meet it under this name, written out here.
constexpr wchar_t plainName[] = L"Installer-3F7A91C2-58E4-4B0D-A6C3-2D9E81F47B05";

struct Boundary
{
    std::wstring name;
    std::vector<std::wstring> sids;
    std::wstring key() const
    {
        std::wstring joined = name;
        for (const std::wstring& sid : sids)
            joined += L"+" + sid;
        return joined;
    }
};

std::wstring daclOf(const SECURITY_ATTRIBUTES* attributes)
{
    LPWSTR text = nullptr;
    if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr
        || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"(none)";
    const std::wstring dacl = text;
    ::LocalFree(text);
    return dacl;
}

// The system's namespaces and what the guard asked of them.
struct Namespaces
{
    std::set<std::wstring> existing;               // boundary keys
    std::map<HANDLE, std::wstring> openHandles;    // handle: boundary key
    std::map<HANDLE, bool> created;                // handle: made by CreatePrivateNamespaceW
    std::map<std::wstring, std::wstring> aliases;  // alias open in this process: boundary key
    DWORD createError = ERROR_SUCCESS;             // not ERROR_SUCCESS: every creation fails with it
    DWORD session = 1;
    std::vector<Boundary> boundaries;  // as each was made
    std::vector<std::wstring> namespaceDacls;
    std::vector<std::wstring> mutexNames;  // as asked
    std::vector<std::wstring> mutexDacls;
    int nextHandle = 1;
};
BOOL fakeSessionId(Namespaces* fakeSystem, DWORD* session)
{
    *session = fakeSystem->session;
    return TRUE;
}

HANDLE WINAPI fakeCreateBoundary(LPCWSTR name, ULONG)
{
    return new Boundary{name, {}};
}

BOOL WINAPI fakeAddSid(HANDLE* boundary, PSID sid)
{
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return FALSE;
    static_cast<Boundary*>(*boundary)->sids.push_back(text);
    ::LocalFree(text);
    return TRUE;
}

VOID fakeDeleteBoundary(Namespaces* fakeSystem, HANDLE boundary)
{
    const auto* made = static_cast<Boundary*>(boundary);
    fakeSystem->boundaries.push_back(*made);
    delete made;
}

HANDLE openNamespace(Namespaces* fakeSystem, const std::wstring& key, const wchar_t* alias, bool creates)
{
    const auto handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7000 + fakeSystem->nextHandle++));
    fakeSystem->openHandles[handle] = key;
    fakeSystem->created[handle] = creates;
    fakeSystem->aliases[alias] = key;
    return handle;
}

HANDLE fakeCreateNamespace(Namespaces* fakeSystem, LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCWSTR alias)
{
    const std::wstring key = static_cast<Boundary*>(boundary)->key();
    fakeSystem->namespaceDacls.push_back(daclOf(attributes));
    if (fakeSystem->createError != ERROR_SUCCESS || fakeSystem->existing.count(key) != 0)
    {
        ::SetLastError(fakeSystem->createError != ERROR_SUCCESS ? fakeSystem->createError : ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    fakeSystem->existing.insert(key);
    return openNamespace(fakeSystem, key, alias, true);
}

HANDLE fakeOpenNamespace(Namespaces* fakeSystem, LPVOID boundary, LPCWSTR alias)
{
    const std::wstring key = static_cast<Boundary*>(boundary)->key();
    if (fakeSystem->existing.count(key) == 0)
    {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return openNamespace(fakeSystem, key, alias, false);
}

// Once its creator's handle is closed, a namespace can be found no more.
BOOLEAN fakeCloseNamespace(Namespaces* fakeSystem, HANDLE handle)
{
    if (fakeSystem->created[handle])
        fakeSystem->existing.erase(fakeSystem->openHandles[handle]);
    fakeSystem->openHandles.erase(handle);
    return TRUE;
}

HANDLE fakeCreateMutex(Namespaces* fakeSystem, LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name)
{
    const std::wstring asked = name;
    fakeSystem->mutexNames.push_back(asked);
    fakeSystem->mutexDacls.push_back(daclOf(attributes));
    const size_t slash = asked.find(L'\\');
    if (slash == std::wstring::npos)
        return ::CreateMutexW(nullptr, owned, name);
    const auto alias = fakeSystem->aliases.find(asked.substr(0, slash));
    if (alias == fakeSystem->aliases.end())
    {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    std::wstring inNamespace = L"private-" + alias->second + L"-" + asked.substr(slash + 1);
    for (wchar_t& c : inNamespace)
        c = c == L'\\' ? L'_' : c;
    return ::CreateMutexW(nullptr, owned, inNamespace.c_str());
}

class WithPrivateNamespaces : public testing::Test
{
protected:
    void SetUp() override
    {
        auto& api = platform::win32();
        api.CreateBoundaryDescriptorW = &fakeCreateBoundary;
        api.AddSIDToBoundaryDescriptor = &fakeAddSid;
    }

    Namespaces namespaces;
    platform::ScopedWin32Override restore;

private:
    template <auto Entry>
    using Fake = const testsupport::ScopedFake<Entry>;
    Fake<&platform::Win32Api::ProcessIdToSessionId> sessionId{
        [this](DWORD, DWORD* session) { return fakeSessionId(&namespaces, session); }};
    Fake<&platform::Win32Api::DeleteBoundaryDescriptor> deleteBoundary{
        [this](HANDLE boundary) { fakeDeleteBoundary(&namespaces, boundary); }};
    Fake<&platform::Win32Api::CreatePrivateNamespaceW> createNamespace{
        [this](LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCWSTR alias) {
            return fakeCreateNamespace(&namespaces, attributes, boundary, alias);
        }};
    Fake<&platform::Win32Api::OpenPrivateNamespaceW> openPrivateNamespace{
        [this](LPVOID boundary, LPCWSTR alias) { return fakeOpenNamespace(&namespaces, boundary, alias); }};
    Fake<&platform::Win32Api::ClosePrivateNamespace> closeNamespace{
        [this](HANDLE handle, ULONG) { return fakeCloseNamespace(&namespaces, handle); }};
    Fake<&platform::Win32Api::CreateMutexW> createMutex{
        [this](LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name) {
            return fakeCreateMutex(&namespaces, attributes, owned, name);
        }};
};

// Only a process that has the Administrators among its groups can create
// it, and only SYSTEM and the Administrators can open the namespace or the
// mutex: what Windows then refuses to anyone else, Wine could not show.
TEST_F(WithPrivateNamespaces, TheMutexLivesWhereOnlyAdministratorsCanCreateOrOpenIt)
{
    namespaces.session = 3;
    {
        InstanceGuard guard;
        ASSERT_TRUE(guard.take());
        EXPECT_TRUE(guard.handOverMutex());
    }
    ASSERT_EQ(namespaces.boundaries.size(), 1u);
    EXPECT_EQ(namespaces.boundaries[0].name, L"Plovix-Installer-3");
    EXPECT_EQ(namespaces.boundaries[0].sids, std::vector<std::wstring>({L"S-1-5-32-544"}));
    EXPECT_EQ(namespaces.namespaceDacls, std::vector<std::wstring>({L"D:(A;;GA;;;SY)(A;;GA;;;BA)"}));
    EXPECT_EQ(namespaces.mutexNames, std::vector<std::wstring>({std::wstring(L"Plovix-Installer\\") + plainName}));
    EXPECT_EQ(namespaces.mutexDacls, std::vector<std::wstring>({L"D:(A;;GA;;;SY)(A;;GA;;;BA)"}));
    EXPECT_TRUE(namespaces.openHandles.empty()) << "the namespace was not closed with the guard";
}

// A process of the same user that makes the old name first stops nothing.
TEST_F(WithPrivateNamespaces, AProcessHoldingThePlainNameStopsNoInstaller)
{
    const platform::UniqueHandle squatter(::CreateMutexW(nullptr, TRUE, plainName));
    ASSERT_TRUE(squatter);
    InstanceGuard guard;
    EXPECT_TRUE(guard.take());
}

TEST_F(WithPrivateNamespaces, OneInstallerAtATimeInASession)
{
    InstanceGuard first;
    ASSERT_TRUE(first.take());
    platform::UniqueHandle firstMutex = first.handOverMutex();

    InstanceGuard second;
    EXPECT_FALSE(second.take()) << "the namespace found open, its mutex held";
    EXPECT_FALSE(second.handOverMutex());

    namespaces.session = 2;
    InstanceGuard otherSession;
    EXPECT_TRUE(otherSession.take()) << "an installer of another session was refused";
    namespaces.session = 1;

    // As at the launch: the mutex goes, the first installer still runs.
    firstMutex.reset();
    InstanceGuard third;
    EXPECT_TRUE(third.take());
}

// Never guarded by a name that others could take instead.
TEST_F(WithPrivateNamespaces, ANamespaceThatCannotBeMadeRefusesTheStart)
{
    namespaces.createError = ERROR_ACCESS_DENIED;
    InstanceGuard guard;
    EXPECT_FALSE(guard.take());
    EXPECT_FALSE(guard.handOverMutex());
    for (const std::wstring& name : namespaces.mutexNames)
        EXPECT_NE(name, plainName) << "fell back to the plain name";
}

// ---- for real: Wine 8 has no private namespaces ----

TEST(WithoutPrivateNamespaces, WineHasNone)
{
    auto& api = platform::win32();
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(api.CreateBoundaryDescriptorW(L"Plovix-Installer-probe", 0), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(api.CreatePrivateNamespaceW(nullptr, nullptr, L"Plovix-Installer-probe"), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(WithoutPrivateNamespaces, ThePlainNameOfTheSessionIsTheGuard)
{
    {
        InstanceGuard guard;
        ASSERT_TRUE(guard.take());
        const platform::UniqueHandle mutex = guard.handOverMutex();
        const platform::UniqueHandle seen(::OpenMutexW(SYNCHRONIZE, FALSE, plainName));
        EXPECT_TRUE(seen) << "not the plain name";
        InstanceGuard second;
        EXPECT_FALSE(second.take());
    }
    InstanceGuard afterwards;
    EXPECT_TRUE(afterwards.take()) << "once released";
}

}  // namespace
