// The registry records and helpers on the real registry of the test prefix,
// with both roots redirected to scratch keys.
#include "platform/reg_key.h"
#include "platform/win32_api.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/host_symlink.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/registry.h"
#include "tests/support/scoped_fake.h"
#include "tool/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using steps::deleteVersionValue;
using steps::makerName;
using steps::packageVersion;
using steps::productKeyPath;
using steps::productName;
using steps::readRegistryValue;
using steps::recordCurrentVersion;
using steps::setRegistryString;
using steps::setVersionValue;
using steps::versionKeyPath;
using steps::writeRegistryRecords;
using tool::folderOf;
using tool::nameOf;
using tool::VersionNumber;

namespace
{

using namespace finishing;
using namespace testsupport;

// Each test gets a new fixture object, so its redirected roots, token and call overrides are built
// afresh. What the tests call reads the maker, product and version from shared state, which
// outlives the fixture. SetUp therefore sets all three again, and a test may change the version
// without restoring it.
class Registry : public testing::Test
{
protected:
    void SetUp() override
    {
        // RegOpenCurrentUser would open the user's hive under HKEY_USERS, past the redirected
        // HKEY_CURRENT_USER. Without this replacement the per-user values would miss the scratch
        // key that the tests read back.
        platform::win32().RegOpenCurrentUser = &openRedirectedCurrentUser;
        // A fatal failure in SetUp keeps the test body from running, so no test writes to the real
        // roots when the redirection did not take.
        ASSERT_TRUE(registry.isActive()) << "RegOverridePredefKey did not redirect the roots";
        makerName.set(L"Tavrenco");
        productName.set(L"Plovix");
        packageVersion.set(VersionNumber{0, 1, 6});
    }

    // Members are destroyed in reverse order: the override goes first, then the desktop user's
    // token, and the redirected roots last. Keep the registry first, so that the roots stay
    // redirected while the others are torn down.
    RedirectedRegistry registry;
    const OwnTokenAsDesktopUser desktopUser;
    platform::ScopedWin32Override override;
};

// The version key's "current" in `root`; "(none)" when there is none.
std::wstring currentVersion(HKEY root)
{
    // The placeholder text lets a missing value fail a comparison with a readable message, where
    // dereferencing an empty optional would be undefined.
    const auto stored = storedValue(root, versionKeyPath, L"current");
    return stored ? stored->text : L"(none)";
}

TEST_F(Registry, WriteRegistryRecordsRewritesEveryValueForADirectoryWithSpaces)
{
    // An earlier installation of another version elsewhere, so that every
    // value must be replaced.
    packageVersion.set(VersionNumber{0, 1, 5});
    // The old installation is complete, "current" included, so both roots start at 0.1.5 before
    // the version moves on to 0.1.6.
    writeRegistryRecords(L"D:\\Old");
    recordCurrentVersion();
    packageVersion.set(VersionNumber{0, 1, 6});

    const std::wstring directory = L"C:\\Program Files\\Tavrenco Games\\Plovix";
    writeRegistryRecords(directory);
    // The package version is already 0.1.6 here, so a "current" still at 0.1.5 proves that
    // writeRegistryRecords does not touch it. Only recordCurrentVersion below moves it on.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        EXPECT_EQ(currentVersion(root), L"0.1.5") << "current is left to the last step";
    EXPECT_TRUE(recordCurrentVersion());

    expectInstallationRecords(directory);
    // Neither of the two calls may create "last", even though an older version was recorded
    // before.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        EXPECT_FALSE(storedValue(root, versionKeyPath, L"last").has_value());
    // The install path belongs to the machine's records, so the user's hive must not receive a
    // copy.
    EXPECT_FALSE(storedValue(HKEY_CURRENT_USER, productKeyPath, L"InstallPath").has_value());
}

TEST_F(Registry, RecordCurrentVersionWritesBothRootsAndSaysWhenOneFails)
{
    packageVersion.set(VersionNumber{0, 1, 6});
    EXPECT_TRUE(recordCurrentVersion());
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        EXPECT_EQ(currentVersion(root), L"0.1.6");

    // Both roots hold 0.1.6 by now, so after the partly refused run the root that still shows
    // 0.1.6 is the one whose write failed.
    packageVersion.set(VersionNumber{0, 1, 7});
    // The first "current" written is refused, as a locked-down hive would.
    int currentWrites = 0;
    // The fake lets everything but one write through to the real function, so the second root's
    // value is really stored and can be read back.
    const ScopedFake<&platform::Win32Api::RegSetValueExW> refusingTheFirstCurrent(
        [&](HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
            // The null check comes first because a key's default value has no name, and building a
            // wstring from null is undefined. The counter stands last in the condition, so it
            // counts writes of "current" alone: the first gives 1 and is refused, the second gives
            // 2 and passes.
            if (name != nullptr && std::wstring(name) == L"current" && ++currentWrites == 1)
                return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
            return ::RegSetValueExW(key, name, reserved, type, data, size);
        });
    EXPECT_FALSE(recordCurrentVersion());
    EXPECT_EQ(currentWrites, 2) << "the other root is written all the same";
    // This also fixes the order of the writes: the user's root comes first and is the one refused,
    // the machine's root second.
    EXPECT_EQ(currentVersion(HKEY_CURRENT_USER), L"0.1.6");
    EXPECT_EQ(currentVersion(HKEY_LOCAL_MACHINE), L"0.1.7");
}

// EstimatedSize as inventory tools read it: a DWORD, or nothing.
std::optional<DWORD> estimatedSize()
{
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    // The type filter makes the call fail for a value of another type, so a size stored as text
    // would count as no size at all.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, uninstallKey, L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &value, &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The sizes are summed before rounding. In the nested case 1 + 1024 + 1025 = 2050 bytes, which
// rounds up to 3 KiB; rounding file by file would give 1 + 1 + 2 = 4.
TEST_F(Registry, EstimatedSizeIsTheInstalledFilesInKibRoundedUp)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::wstring, size_t>> files;  // relative path, size
        // Zero and no value are different results: an empty directory stores 0, while one that
        // cannot be listed stores nothing.
        std::optional<DWORD> kib;
    };
    const Case cases[] = {
        {"empty directory", {}, 0},
        {"one byte", {{L"a.txt", 1}}, 1},
        {"exactly 2 KiB", {{L"a", 1024}, {L"b", 1024}}, 2},
        {"nested folders add up", {{L"pvlauncher.exe", 1}, {L"0.1.6\\x", 1024}, {L"0.1.6\\d\\y", 1025}}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScratchFolder directory(L"plovix size");
        for (const auto& [name, size] : c.files)
        {
            // A name such as "0.1.6\d\y" needs its folders before the file can be written.
            makeTree(folderOf(directory.file(name)));
            ASSERT_TRUE(writeFile(directory.file(name), std::string(size, 'x')));
        }
        writeRegistryRecords(directory.path());
        EXPECT_EQ(estimatedSize(), c.kib);
    }

    // A directory that cannot be listed leaves no stale size behind.
    writeRegistryRecords(L"C:\\no such directory\\Plovix");
    // The last case left 3 in the same value, so finding none shows that the old size was removed
    // and not merely left unwritten.
    EXPECT_EQ(estimatedSize(), std::nullopt);
}

TEST_F(Registry, EstimatedSizeDoesNotCountWhatALinkNames)
{
    const ScratchFolder directory(L"plovix size");
    const ScratchFolder elsewhere(L"plovix elsewhere");
    ASSERT_TRUE(writeFile(directory.file(L"own.txt"), std::string(1024, 'x')));
    ASSERT_TRUE(writeFile(elsewhere.file(L"big.bin"), std::string(8192, 'x')));
    // The target is relative to the folder holding the link, so it resolves only while both
    // scratch folders share a parent.
    const HostSymlink link(directory.path(), L"linked", L"../" + nameOf(elsewhere.path()));
    // Without the link the size would be 1 anyway and the test would prove nothing.
    ASSERT_TRUE(link.made());
    writeRegistryRecords(directory.path());
    // Only own.txt counts, 1024 bytes or 1 KiB. Following the link would add 8192 bytes and give
    // 9.
    EXPECT_EQ(estimatedSize(), 1u);
}

TEST_F(Registry, SetRegistryStringStoresTheTextUpToItsFirstNul)
{
    struct Case
    {
        const char* what;
        std::wstring data;
        std::wstring stored;
    };
    // The embedded NUL case passes its length, 7, because a wstring built from the bare literal
    // would already end at "abc".
    const Case cases[] = {
        {"plain", L"0.1.6", L"0.1.6"},
        {"empty", L"", L""},
        {"embedded NUL", std::wstring(L"abc\0def", 7), L"abc"},
        {"Chinese", L"安装目录", L"安装目录"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one value, so each must replace what the one before stored: the empty
        // text has to overwrite "0.1.6".
        ASSERT_TRUE(setRegistryString(HKEY_CURRENT_USER, L"Software\\Tavrenco\\Fresh\\Key", L"value", c.data));
        const auto stored = storedValue(HKEY_CURRENT_USER, L"Software\\Tavrenco\\Fresh\\Key", L"value");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(stored->text, c.stored);
        // The stored size includes the terminating NUL and nothing after it: "abc" takes (3 + 1) *
        // 2 = 8 bytes, with no trace of "def".
        EXPECT_EQ(stored->bytes, (c.stored.size() + 1) * sizeof(wchar_t));
    }
}

// The result says whether a value was read, not whether the output was filled. Binary and
// expandable values return true yet leave the output as it was, so a caller cannot take true to
// mean new text.
TEST_F(Registry, ReadRegistryValueByStoredType)
{
    const std::wstring key = L"Software\\Tavrenco\\Read";
    const DWORD seven = 7;
    const DWORD largest = 0xFFFFFFFF;
    const unsigned char binary[] = {1, 2, 3, 4};
    // These two lengths sit on either side of the limit: 512 characters with the NUL are accepted,
    // one more makes the read fail with the output untouched.
    const std::wstring fits(511, L'x');     // 1024 bytes with its NUL
    const std::wstring tooLong(512, L'x');  // 1026 bytes
    const wchar_t unterminated[] = {L'a', L'b', L'c'};
    const std::wstring expandable = L"%TEMP%\\x";

    struct Case
    {
        const char* what;
        const wchar_t* name;
        DWORD type;
        const void* data;
        DWORD bytes;
        bool found;
        std::wstring output;  // starts as "unchanged"
    };
    const Case cases[] = {
        {"string", L"sz", REG_SZ, L"0.1.5", 12, true, L"0.1.5"},
        {"empty string", L"empty", REG_SZ, L"", 2, true, L""},
        {"string without NUL", L"raw", REG_SZ, unterminated, sizeof(unterminated), true, L"abc"},
        {"string of 1024 bytes", L"fits", REG_SZ, fits.c_str(), 1024, true, fits},
        {"string of 1026 bytes", L"long", REG_SZ, tooLong.c_str(), 1026, false, L"unchanged"},
        {"number 7", L"dword", REG_DWORD, &seven, sizeof(seven), true, L"7"},
        {"largest number", L"max", REG_DWORD, &largest, sizeof(largest), true, L"4294967295"},
        {"binary", L"bin", REG_BINARY, binary, sizeof(binary), true, L"unchanged"},
        {"expandable string", L"expand", REG_EXPAND_SZ, expandable.c_str(),
         static_cast<DWORD>((expandable.size() + 1) * sizeof(wchar_t)), true, L"unchanged"},
        {"missing value", L"absent", REG_NONE, nullptr, 0, false, L"unchanged"},
    };
    // The "absent" row has no data and is skipped, so its name is never stored and the read meets
    // a missing value in an existing key.
    for (const Case& c : cases)
        if (c.data != nullptr)
            ASSERT_TRUE(storeRaw(HKEY_LOCAL_MACHINE, key, c.name, c.type, c.data, c.bytes)) << c.what;

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::wstring output = L"unchanged";
        EXPECT_EQ(readRegistryValue(HKEY_LOCAL_MACHINE, key, c.name, output), c.found);
        EXPECT_EQ(output, c.output);
    }

    std::wstring output = L"unchanged";
    EXPECT_FALSE(readRegistryValue(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco\\Missing", L"sz", output));
    EXPECT_EQ(output, L"unchanged");
}

TEST_F(Registry, VersionValuesAreSetAndDeletedPerRoot)
{
    // The flag picks the root: true is the user's, false the machine's. The two texts differ so
    // that a write to the wrong root would show.
    ASSERT_TRUE(setVersionValue(true, L"last", L"0.1.4"));
    ASSERT_TRUE(setVersionValue(false, L"last", L"0.1.5"));
    EXPECT_EQ(storedValue(HKEY_CURRENT_USER, versionKeyPath, L"last")->text, L"0.1.4");
    EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, versionKeyPath, L"last")->text, L"0.1.5");

    EXPECT_TRUE(deleteVersionValue(true, L"last"));
    EXPECT_FALSE(storedValue(HKEY_CURRENT_USER, versionKeyPath, L"last").has_value());
    EXPECT_TRUE(storedValue(HKEY_LOCAL_MACHINE, versionKeyPath, L"last").has_value());

    // Deleting is not idempotent for the caller: a value already gone is reported as false, as is
    // a missing key.
    EXPECT_FALSE(deleteVersionValue(true, L"last")) << "deleting a missing value";
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco");
    EXPECT_FALSE(deleteVersionValue(false, L"last")) << "deleting from a missing key";
}

TEST_F(Registry, RegKeyGivesTheSystemsCodesAndLeavesOutputsAloneOnFailure)
{
    const std::wstring key = L"Software\\Tavrenco\\Raw";
    const DWORD seven = 7;
    const std::wstring tooLong(512, L'x');  // 1026 bytes with its NUL
    ASSERT_TRUE(storeRaw(HKEY_LOCAL_MACHINE, key, L"dword", REG_DWORD, &seven, sizeof(seven)));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, key, L"sz", L"0.1.5"));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, key, L"long", tooLong));

    platform::RegKey missing;
    EXPECT_EQ(missing.open(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco\\Missing", KEY_QUERY_VALUE), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.isValid());

    platform::RegKey opened;
    ASSERT_EQ(opened.open(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE), ERROR_SUCCESS);
    struct Case
    {
        const wchar_t* name;
        LONG asString;
        // The overlong value is text, yet readDword gives ERROR_MORE_DATA for it and not
        // ERROR_UNSUPPORTED_TYPE: the size problem is reported ahead of the wrong type.
        LONG asNumber;
    };
    const Case cases[] = {
        {L"sz", ERROR_SUCCESS, ERROR_UNSUPPORTED_TYPE},
        {L"dword", ERROR_UNSUPPORTED_TYPE, ERROR_SUCCESS},
        {L"long", ERROR_MORE_DATA, ERROR_MORE_DATA},
        {L"absent", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        std::wstring text = L"unchanged";
        // 42 differs from the stored 7, so an output written despite a failure would be noticed.
        DWORD number = 42;
        EXPECT_EQ(opened.readString(c.name, text), c.asString);
        EXPECT_EQ(opened.readDword(c.name, number), c.asNumber);
        EXPECT_EQ(text, c.asString == ERROR_SUCCESS ? L"0.1.5" : L"unchanged");
        EXPECT_EQ(number, c.asNumber == ERROR_SUCCESS ? 7u : 42u);
    }

    platform::RegKey created;
    // KEY_SET_VALUE is enough for both writing and deleting values, but not for reading, so the
    // type is checked through storedValue instead of this key.
    ASSERT_EQ(created.create(HKEY_CURRENT_USER, L"Software\\Tavrenco\\New", KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(created.writeDword(L"n", 9), ERROR_SUCCESS);
    EXPECT_EQ(storedValue(HKEY_CURRENT_USER, L"Software\\Tavrenco\\New", L"n")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(created.deleteValue(L"n"), ERROR_SUCCESS);
    EXPECT_EQ(created.deleteValue(L"n"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
