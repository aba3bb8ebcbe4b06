// The two shell links through the real shell-link object of the test
// prefix (the desktop is $HOME/Desktop there). What the links hold is read
// back with lnkinfo on the host (check_links.sh).
#include "platform/win32_api.h"
#include "steps/shortcuts.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/shortcut_places.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <thread>

using steps::createDesktopShortcut;
using steps::createShellLink;
using steps::createStartMenuShortcut;

namespace
{

using namespace finishing;
using namespace testsupport;

constexpr char linkHeader[] = "\x4C\0\0\0\x01\x14\x02\0\0\0\0\0\xC0\0\0\0\0\0\0\x46";  // size + CLSID_ShellLink

bool isShellLink(const std::wstring& path)
{
    return readFile(path).compare(0, sizeof(linkHeader) - 1, std::string(linkHeader, sizeof(linkHeader) - 1)) == 0;
}

HRESULT WINAPI failingFolderPath(HWND, int, HANDLE, DWORD, LPWSTR)
{
    return E_FAIL;
}

HRESULT WINAPI failingKnownFolder(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path)
{
    *path = nullptr;
    return E_FAIL;
}

HRESULT WINAPI unregisteredClass(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object)
{
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// CoInitialize and CoUninitialize, counted while it lives.
struct CountedCom
{
    int& initialisations;
    int& uninitialisations;
    const ScopedFake<&platform::Win32Api::CoInitialize> initialise{[this](LPVOID reserved) {
        ++initialisations;
        return ::CoInitialize(reserved);
    }};
    const ScopedFake<&platform::Win32Api::CoUninitialize> uninitialise{[this] {
        ++uninitialisations;
        ::CoUninitialize();
    }};
};

class Shortcuts : public testing::Test
{
protected:
    void SetUp() override { removeLinks(); }
    void TearDown() override { removeLinks(); }

    static void removeLinks()
    {
        ::DeleteFileW(desktopLink().c_str());
        removeTree(programsFolder() + L"\\Tavrenco");
    }

    const std::wstring installDirectory = L"C:\\Program Files\\Tavrenco Games\\Plovix";
    const OwnTokenAsDesktopUser desktopUser;
};

TEST_F(Shortcuts, BothLinksAreCreatedWithTheMissingStartMenuFolders)
{
    ASSERT_FALSE(programsFolder().empty());
    ASSERT_FALSE(pathExists(programsFolder() + L"\\Tavrenco"));

    createDesktopShortcut(installDirectory);
    createStartMenuShortcut(installDirectory);

    EXPECT_TRUE(isShellLink(desktopLink()));
    EXPECT_TRUE(isShellLink(startMenuLink()));
}

TEST_F(Shortcuts, ASecondInstallationRewritesBothLinks)
{
    makeTree(programsFolder() + L"\\Tavrenco\\Plovix");
    for (const std::wstring& link : {desktopLink(), startMenuLink()})
        writeFile(link, "not a link");

    createDesktopShortcut(installDirectory);
    createStartMenuShortcut(installDirectory);

    EXPECT_TRUE(isShellLink(desktopLink()));
    EXPECT_TRUE(isShellLink(startMenuLink()));
}

TEST_F(Shortcuts, AFolderThatCannotBeFoundMeansOnlyThatLinkIsMissing)
{
    {
        platform::ScopedWin32Override override;
        platform::win32().SHGetFolderPathW = &failingFolderPath;
        createDesktopShortcut(installDirectory);
        createStartMenuShortcut(installDirectory);
    }
    EXPECT_FALSE(pathExists(desktopLink()));
    EXPECT_TRUE(isShellLink(startMenuLink()));

    removeLinks();
    {
        platform::ScopedWin32Override override;
        platform::win32().SHGetKnownFolderPath = &failingKnownFolder;
        createDesktopShortcut(installDirectory);
        createStartMenuShortcut(installDirectory);
    }
    EXPECT_TRUE(isShellLink(desktopLink()));
    EXPECT_FALSE(pathExists(programsFolder() + L"\\Tavrenco"));
}

// As on the message thread, where COM is already initialised (so the
// link's own CoInitialize gives S_FALSE).
TEST_F(Shortcuts, CreateShellLinkReportsTheFirstFailureAndBalancesCom)
{
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    ScratchFolder scratch{scratchPrefix};
    const std::wstring target = installDirectory + L"\\pvlauncher.exe";
    const std::wstring link = scratch.file(L"Plovix.lnk");

    struct Case
    {
        const char* what;
        std::wstring target;
        std::wstring link;
        bool classMissing;
        HRESULT result;  // S_OK means saved; E_FAIL stands for any failure
    };
    const Case cases[] = {
        {"complete", target, link, false, S_OK},
        {"empty target", L"", link, false, S_FALSE},
        {"empty link path", target, L"", false, S_FALSE},
        {"link folder missing", target, scratch.file(L"missing\\Plovix.lnk"), false, E_FAIL},
        {"shell-link class missing", target, link, true, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::DeleteFileW(link.c_str());
        int initialisations = 0;
        int uninitialisations = 0;
        const CountedCom com{initialisations, uninitialisations};
        platform::ScopedWin32Override override;
        if (c.classMissing)
            platform::win32().CoCreateInstance = &unregisteredClass;

        const HRESULT result = createShellLink(c.target, L"", c.link, L"Plovix", installDirectory, c.target);

        if (c.result == E_FAIL)
            EXPECT_TRUE(FAILED(result)) << std::hex << result;
        else
            EXPECT_EQ(result, c.result);
        EXPECT_EQ(initialisations, 1);
        EXPECT_EQ(uninitialisations, 1);
        EXPECT_EQ(isShellLink(link), c.result == S_OK);
    }
    ::CoUninitialize();
}

// A thread in the multithreaded apartment refuses CoInitialize; the link is
// made all the same and COM is not uninitialised behind the thread's back.
TEST_F(Shortcuts, CreateShellLinkOnAMultithreadedThread)
{
    ScratchFolder scratch{scratchPrefix};
    const std::wstring link = scratch.file(L"Plovix.lnk");
    const std::wstring target = installDirectory + L"\\pvlauncher.exe";
    HRESULT result = E_UNEXPECTED;
    int initialisations = 0;
    int uninitialisations = 0;
    std::thread worker([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            const CountedCom com{initialisations, uninitialisations};
            result = createShellLink(target, L"", link, L"Plovix", installDirectory, target);
        }
        ::CoUninitialize();
    });
    worker.join();

    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(initialisations, 1);
    EXPECT_EQ(uninitialisations, 0);
    EXPECT_TRUE(isShellLink(link));
}

}  // namespace
