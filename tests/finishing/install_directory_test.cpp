// The directory check on drive D: and the share \\host\share of the test
// prefix (scratch folders that scripts/test maps), with the free-space query
// replaced where Wine cannot produce the answer.
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/install_directory.h"
#include "steps/shared_state.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/folder_creation.h"
#include "tests/support/scoped_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using steps::checkInstallDirectory;
using steps::createInstallDirectory;
using steps::installDirectoryAccepted;
using steps::InstallDirectoryCheck;
using steps::installDirectoryInvalid;
using steps::installDirectoryLowOnSpace;
using steps::makerName;
using steps::productName;
using tool::HeldDirectory;

namespace
{

using namespace testsupport;

constexpr wchar_t startDirectory[] = L"C:\\Start\\Tavrenco\\Plovix";

std::vector<std::wstring> folderNames(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    const platform::UniqueFind search(::FindFirstFileW((folder + L"*").c_str(), &found));
    for (bool more = search.isValid(); more; more = ::FindNextFileW(search.get(), &found) != FALSE)
        names.push_back(found.cFileName);
    std::sort(names.begin(), names.end());
    return names;
}

class InstallDirectoryCheck : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(::GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR))
            << "drive D: is missing: scripts/test maps it when it makes the prefix";
        ASSERT_TRUE(pathExists(share)) << "the share is missing: scripts/test maps it when it makes the prefix";
        // A network path read as a folder of the current drive then lands on
        // the scratch drive, never on the host's own disk behind Z:.
        ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previousDirectory), 0u);
        ASSERT_TRUE(::SetCurrentDirectoryW(L"D:\\"));
        removeFolders();
        makerName.set(L"Tavrenco");
        productName.set(L"Plovix");
        installDirectory = startDirectory;
    }

    void TearDown() override
    {
        removeFolders();
        ::SetCurrentDirectoryW(previousDirectory);
    }

    static void removeFolders()
    {
        for (const wchar_t* folder : {L"D:\\Games", L"D:\\Tavrenco", L"D:\\MyTavrenco", L"D:\\Blocked", L"D:\\host",
                                      L"D:\\Apps", L"\\\\host\\share\\Apps"})
            removeTree(folder);
    }

    static constexpr wchar_t share[] = L"\\\\host\\share";
    wchar_t previousDirectory[MAX_PATH] = {};
    std::wstring installDirectory;  // as the controller holds it
};

TEST_F(InstallDirectoryCheck, CompletesThePathAsTypedAndCreatesIt)
{
    struct Case
    {
        const wchar_t* typed;
        const wchar_t* existing;  // made beforehand, or nullptr
        const wchar_t* createdAsTyped;
        const wchar_t* completed;
    };
    const Case cases[] = {
        {L"D:\\Games", nullptr, L"D:\\Games", L"D:\\Games\\Tavrenco\\Plovix"},
        {L"D:\\Games\\Tavrenco", nullptr, L"D:\\Games\\Tavrenco", L"D:\\Games\\Tavrenco\\Plovix"},
        {L"D:\\Games\\tavrenco\\plovix\\", nullptr, L"D:\\Games\\tavrenco\\plovix", L"D:\\Games\\tavrenco\\plovix"},
        // The directory maker splits at backslashes only: with slashes it
        // can add just the last folder.
        {L"D:/Games//Plovix", L"D:\\Games", L"D:\\Games\\Plovix", L"D:\\Games\\Plovix\\Tavrenco\\Plovix"},
        {L"D:\\", nullptr, L"D:\\", L"D:\\Tavrenco\\Plovix"},
        {L"D:\\MyTavrenco", nullptr, L"D:\\MyTavrenco", L"D:\\MyTavrenco\\Plovix"},
        {L"D:\\Games\\TAVRENCO\\PLOVIX", nullptr, L"D:\\Games\\TAVRENCO\\PLOVIX", L"D:\\Games\\TAVRENCO\\PLOVIX"},
        // A leading pair of backslashes stays: with one, Windows reads a
        // folder of the current drive.
        {L"\\\\host\\share\\Apps", nullptr, L"\\\\host\\share\\Apps", L"\\\\host\\share\\Apps\\Tavrenco\\Plovix"},
        {L"\\\\host\\share\\Apps\\\\Tavrenco\\", nullptr, L"\\\\host\\share\\Apps\\Tavrenco",
         L"\\\\host\\share\\Apps\\Tavrenco\\Plovix"},
        {L"//host/share/Apps/", L"\\\\host\\share\\Apps", L"\\\\host\\share\\Apps",
         L"\\\\host\\share\\Apps\\Tavrenco\\Plovix"},
        {L"\\\\?\\D:\\Games", nullptr, L"D:\\Games", L"\\\\?\\D:\\Games\\Tavrenco\\Plovix"},
        {L"\\\\?\\UNC\\host\\share\\Apps\\", nullptr, L"\\\\host\\share\\Apps",
         L"\\\\?\\UNC\\host\\share\\Apps\\Tavrenco\\Plovix"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.typed);
        removeFolders();
        if (c.existing != nullptr)
            makeTree(c.existing);
        EXPECT_EQ(checkInstallDirectory(c.typed, installDirectory), installDirectoryAccepted);
        EXPECT_EQ(installDirectory, c.completed);
        EXPECT_TRUE(pathExists(c.createdAsTyped));
        EXPECT_TRUE(pathExists(c.completed));
        EXPECT_FALSE(pathExists(L"D:\\host")) << "a network path became a folder of the current drive";
    }
}

TEST_F(InstallDirectoryCheck, PathThatCannotBeCreatedIsInvalid)
{
    // A file where the maker folder would go.
    makeTree(L"D:\\Blocked");
    writeFile(L"D:\\Blocked\\Tavrenco", "in the way");

    EXPECT_EQ(checkInstallDirectory(L"D:\\Blocked", installDirectory), installDirectoryInvalid);
    EXPECT_EQ(installDirectory, startDirectory);
}

// The current folder is D:\ here: each would land on the scratch drive.
TEST_F(InstallDirectoryCheck, APathThatIsNotFullIsInvalidAndCreatesNothing)
{
    const std::vector<std::wstring> before = folderNames(L"D:\\");
    for (const wchar_t* typed :
         {L"", L"Apps\\X", L"Apps", L"\\Apps", L"/Apps", L"D:Apps", L"D:", L"\\\\\\Apps", L"1:\\Apps"})
    {
        SCOPED_TRACE(testing::Message() << "\"" << typed << "\"");
        EXPECT_EQ(checkInstallDirectory(typed, installDirectory), installDirectoryInvalid);
        EXPECT_EQ(installDirectory, startDirectory);
        EXPECT_EQ(folderNames(L"D:\\"), before);
    }
}

// Windows reads each as another folder than typed: a device, or the name
// without its last dots and spaces. Neither is a matter of free space.
TEST_F(InstallDirectoryCheck, ANameWindowsReadsAsAnotherIsInvalidAndCreatesNothing)
{
    const std::vector<std::wstring> before = folderNames(L"D:\\");
    for (const wchar_t* typed : {L"D:\\CON", L"D:\\NUL", L"D:\\Apps\\nul", L"D:\\Apps\\COM1.txt", L"D:\\Apps\\lpt9",
                                 L"D:\\Apps\\Aux.d\\Games", L"D:\\Apps\\conout$", L"\\\\host\\share\\Apps\\prn",
                                 L"D:\\Apps\\Games.", L"D:\\Apps\\Games \\X", L"D:\\Apps\\..\\Games"})
    {
        SCOPED_TRACE(testing::Message() << typed);
        EXPECT_EQ(checkInstallDirectory(typed, installDirectory), installDirectoryInvalid);
        EXPECT_EQ(installDirectory, startDirectory);
        EXPECT_EQ(folderNames(L"D:\\"), before);
        EXPECT_FALSE(pathExists(L"\\\\host\\share\\Apps"));
    }
    // Names that only begin or end like one are folders.
    for (const wchar_t* typed : {L"D:\\Apps\\console", L"D:\\Apps\\COM10", L"D:\\Apps\\nul_", L"D:\\Apps\\.hidden"})
    {
        SCOPED_TRACE(testing::Message() << typed);
        removeFolders();
        EXPECT_EQ(checkInstallDirectory(typed, installDirectory), installDirectoryAccepted);
    }
}

TEST_F(InstallDirectoryCheck, FreeSpaceBelow200MiBIsTooLittle)
{
    struct Case
    {
        ULONGLONG freeBytes;
        int result;
    };
    constexpr ULONGLONG mib200 = 200ull * 1024 * 1024;
    const Case cases[] = {
        {150ull * 1024 * 1024, installDirectoryLowOnSpace},
        {mib200 - 1, installDirectoryLowOnSpace},
        {mib200, installDirectoryAccepted},
        {mib200 + 1, installDirectoryAccepted},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.freeBytes << " bytes free");
        removeFolders();
        const ScopedFake<&platform::Win32Api::GetDiskFreeSpaceExW> freeSpace(
            [&](LPCWSTR, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
                freeToCaller->QuadPart = c.freeBytes;
                total->QuadPart = c.freeBytes * 2;
                totalFree->QuadPart = c.freeBytes;
                return TRUE;
            });

        EXPECT_EQ(checkInstallDirectory(L"D:\\Games", installDirectory), c.result);
        EXPECT_TRUE(pathExists(L"D:\\Games")) << "the path as typed is created before the space is known";
        EXPECT_EQ(pathExists(L"D:\\Games\\Tavrenco"), c.result == installDirectoryAccepted);
    }
    EXPECT_EQ(installDirectory, L"D:\\Games\\Tavrenco\\Plovix");
}

TEST_F(InstallDirectoryCheck, FailedFreeSpaceQueryByError)
{
    struct Case
    {
        DWORD error;
        int result;
    };
    const Case cases[] = {
        {ERROR_PATH_NOT_FOUND, installDirectoryInvalid},
        {ERROR_FILE_NOT_FOUND, installDirectoryLowOnSpace},
        {ERROR_ACCESS_DENIED, installDirectoryLowOnSpace},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "error " << c.error);
        const ScopedFake<&platform::Win32Api::GetDiskFreeSpaceExW> freeSpace(
            [&](LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) {
                ::SetLastError(c.error);
                return FALSE;
            });

        EXPECT_EQ(checkInstallDirectory(L"D:\\Games", installDirectory), c.result);
        EXPECT_EQ(installDirectory, startDirectory);
    }
}

// Before anything is made in it, and again once the directory is made: a
// folder on the way that others may change makes the directory invalid.
TEST_F(InstallDirectoryCheck, ADirectoryOthersMayChangeIsInvalidAndNothingIsMadeInIt)
{
    struct Case
    {
        const wchar_t* typed;
        const wchar_t* existing;  // made beforehand
        const wchar_t* parent;    // of the folder opened to everyone
        const wchar_t* name;
        const wchar_t* notMade;
    };
    const Case cases[] = {
        {L"D:\\Games", L"D:\\Games", L"D:\\", L"Games", L"D:\\Games\\Tavrenco"},
        {L"D:\\Games\\Sub", L"D:\\Games", L"D:\\", L"Games", L"D:\\Games\\Sub"},
        {L"D:\\Games", L"D:\\Games\\Tavrenco", L"D:\\Games", L"Tavrenco", L"D:\\Games\\Tavrenco\\Plovix"},
        {L"D:\\Games", L"D:\\Games\\Tavrenco\\Plovix", L"D:\\Games\\Tavrenco", L"Plovix", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.typed << ", open: " << c.parent << c.name);
        removeFolders();
        makeTree(c.existing);
        {
            const finishing::OpenToEveryone open(c.parent, c.name);
            ASSERT_TRUE(open.open());
            const std::wstring before = installDirectory;
            EXPECT_EQ(checkInstallDirectory(c.typed, installDirectory), installDirectoryInvalid);
            EXPECT_EQ(installDirectory, before);
            if (c.notMade != nullptr)
                EXPECT_FALSE(pathExists(c.notMade));
        }
        EXPECT_EQ(checkInstallDirectory(c.typed, installDirectory), installDirectoryAccepted) << "once closed again";
    }
}

// Wine keeps no descriptors to read back: the one handed to the system is
// what Windows would apply. A folder made without it inherits from its
// parent, and a drive's root lets every user change what is made there; its
// owner would be the token's default, which policy may make the installing
// user, whom the check of the directory made then refuses.
TEST_F(InstallDirectoryCheck, EveryFolderItMakesGrantsWhatProgramFilesGrants)
{
    const std::wstring programFilesDescriptor = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    struct Case
    {
        const wchar_t* typed;     // nullptr: createInstallDirectory of D:\Games\Tavrenco\Plovix, as update mode does
        const wchar_t* existing;  // made beforehand, or nullptr
        std::vector<std::wstring> made;  // with the descriptor, in order
    };
    const Case cases[] = {
        {L"D:\\Games", nullptr, {L"D:\\Games", L"D:\\Games\\Tavrenco", L"D:\\Games\\Tavrenco\\Plovix"}},
        {L"D:\\Games\\Tavrenco", nullptr, {L"D:\\Games", L"D:\\Games\\Tavrenco", L"D:\\Games\\Tavrenco\\Plovix"}},
        {L"D:\\Games\\Tavrenco\\Plovix\\",
         nullptr,
         {L"D:\\Games", L"D:\\Games\\Tavrenco", L"D:\\Games\\Tavrenco\\Plovix"}},
        {L"D:/Games//Plovix",
         L"D:\\Games",
         {L"D:\\Games\\Plovix", L"D:\\Games\\Plovix\\Tavrenco", L"D:\\Games\\Plovix\\Tavrenco\\Plovix"}},
        {L"D:\\MyTavrenco", nullptr, {L"D:\\MyTavrenco", L"D:\\MyTavrenco\\Plovix"}},
        {L"\\\\host\\share\\Apps",
         nullptr,
         {L"\\\\host\\share\\Apps", L"\\\\host\\share\\Apps\\Tavrenco", L"\\\\host\\share\\Apps\\Tavrenco\\Plovix"}},
        // Existing folders keep their rights.
        {L"D:\\Games", L"D:\\Games\\Tavrenco", {L"D:\\Games\\Tavrenco\\Plovix"}},
        {L"D:\\Games\\Tavrenco\\Plovix", L"D:\\Games\\Tavrenco\\Plovix", {}},
        {nullptr, nullptr, {L"D:\\Games", L"D:\\Games\\Tavrenco", L"D:\\Games\\Tavrenco\\Plovix"}},
        {nullptr, L"D:\\Games\\Tavrenco", {L"D:\\Games\\Tavrenco\\Plovix"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.typed != nullptr ? c.typed : L"update mode")
                                        << (c.existing != nullptr ? L", existing " : L"")
                                        << (c.existing != nullptr ? c.existing : L""));
        removeFolders();
        if (c.existing != nullptr)
            makeTree(c.existing);
        platform::ScopedWin32Override override;
        RecordedFolderCreation creations;

        HeldDirectory held;
        if (c.typed != nullptr)
            EXPECT_EQ(checkInstallDirectory(c.typed, installDirectory), installDirectoryAccepted);
        else
            EXPECT_TRUE(createInstallDirectory(L"D:\\Games\\Tavrenco\\Plovix", held));

        std::vector<std::wstring> made;
        for (const CreatedFolder& creation : creations.made)
        {
            made.push_back(creation.path);
            EXPECT_EQ(creation.descriptor, programFilesDescriptor) << testing::PrintToString(creation.path);
        }
        EXPECT_EQ(made, c.made);
        for (const std::wstring& folder : c.made)
            EXPECT_TRUE(pathExists(folder)) << testing::PrintToString(folder);
    }
}

}  // namespace
