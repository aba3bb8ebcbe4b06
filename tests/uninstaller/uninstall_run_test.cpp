// One removal run of the uninstaller against an installation laid out in a
// scratch directory, with the registry's roots redirected and this
// process's own token as the desktop user's: what it removes, what stays,
// the order of its last steps (the uninstall entry, the record, then the
// program itself), and a run that could not finish completed by the next.
// The program's deletion at the next restart is judged at the seam: the
// renames and the deletions it asks MoveFileExW for.
#include "platform/win32_api.h"
#include "steps/installation_removal.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/registry.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/shortcut_places.h"
#include "tool/held_directory.h"
#include "tool/install_record.h"
#include "tool/paths.h"
#include "uninstaller/uninstall_run.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using tool::FolderEntry;
using tool::folderOf;
using tool::HeldDirectory;
using tool::InstallRecord;
using tool::installRecordName;
using tool::listFolder;
using tool::readInstallRecord;
using tool::RecordRead;
using tool::writeInstallRecord;
using uninstaller::UninstallResult;
using uninstaller::UninstallRun;

namespace
{

using namespace finishing;
using namespace testsupport;

// The inner call with Z_NULL returns zlib's starting value, which the outer call carries over the
// bytes. Empty input gives 0.
std::uint32_t crcOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Returns this process's user SID as text, or an empty string if the token cannot be read. The
// returned string is copied before textOwner frees the system's buffer.
std::wstring ownSid()
{
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    const platform::UniqueHandle owner(token);
    // The call writes the TOKEN_USER and, behind it, the SID it points to. A SID takes at most 68
    // bytes, so 256 hold both.
    BYTE buffer[256] = {};
    DWORD size = 0;
    LPWSTR text = nullptr;
    if (!::GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)
        || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return {};
    const platform::UniqueLocalMemory textOwner(text);
    return text;
}

// Stands in for RegDeleteTreeW in the function table: it refuses every call and deletes nothing,
// as if access were denied.
LSTATUS WINAPI refusingTreeDeletion(HKEY, LPCWSTR)
{
    return ERROR_ACCESS_DENIED;
}

// Lays out a whole installation for each test and runs the removal on it. Its members depend on
// their order: atRestart exists before the fake that writes to it, and scratch before the
// directory derived from its path.
class UninstallRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before anything is stored: without the redirection, the keys written by
        // install() would land in the machine's real registry.
        ASSERT_TRUE(registry.isActive());
        ASSERT_TRUE(desktopUser.isHeld());
        platform::win32().RegOpenCurrentUser = &openRedirectedCurrentUser;
        ::DeleteFileW(desktopLink().c_str());
        // The shortcut places are emptied before each test as well as after it, so that what an
        // interrupted run left behind cannot pass for this run's.
        removeTree(programsFolder() + L"\\Tavrenco");
        install();
    }

    void TearDown() override
    {
        ::DeleteFileW(desktopLink().c_str());
        removeTree(programsFolder() + L"\\Tavrenco");
    }

    // Writes one file and records the size and checksum of the same bytes. A file changed later no
    // longer matches its entry, which is how the tests stage a user's edit.
    void place(const std::wstring& relative, const std::string& bytes)
    {
        makeTree(folderOf(directory + L"\\" + relative));
        ASSERT_TRUE(writeFile(directory + L"\\" + relative, bytes));
        record.files.push_back({relative, bytes.size(), crcOf(bytes)});
    }

    // What an installation of 0.1.6 leaves, and its record.
    void install()
    {
        // The record is not cleared first: a second call appends the same files, values and
        // shortcuts again, while version, folders and keys are assigned anew. The retry test
        // therefore removes from a record with repeated entries.
        record.version = L"0.1.6";
        record.folders = {L"0.1.6", L"0.1.6\\data"};
        place(L"pvlauncher.exe", "launcher");
        place(L"uninstall.exe", "the uninstaller, standing in for the running one");
        place(L"0.1.6\\plovix.exe", "product");
        place(L"0.1.6\\data\\table.db", "rows");
        const std::wstring sid = ownSid();
        // Entries under HKCU carry the user's SID, because that root means a different hive for
        // each user; those under HKLM leave it empty.
        const std::pair<HKEY, std::wstring> roots[] = {{HKEY_LOCAL_MACHINE, L""}, {HKEY_CURRENT_USER, sid}};
        for (const auto& [root, user] : roots)
            for (const wchar_t* name : {L"current", L"LastCheckTime"})
            {
                ASSERT_TRUE(storeText(root, versionKey, name, L"0.1.6"));
                // Every value stored is also recorded, so the two must be changed together: a
                // value missing from the record is one the removal is never told about.
                record.values.push_back({root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU", user, versionKey, name});
            }
        for (const wchar_t* name : {L"DisplayName", L"UninstallString", L"InstallLocation"})
        {
            ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, uninstallKey, name, directory));
            record.values.push_back({L"HKLM", L"", uninstallKey, name});
        }
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", directory));
        record.values.push_back({L"HKLM", L"", productKey, L"InstallPath"});
        record.keys = {{L"HKLM", L"", uninstallKey},
                       {L"HKLM", L"", productKey},
                       {L"HKLM", L"", versionKey},
                       {L"HKCU", sid, productKey},
                       {L"HKCU", sid, versionKey}};
        for (const std::wstring& link : {desktopLink(), startMenuLink()})
        {
            makeTree(folderOf(link));
            ASSERT_TRUE(writeFile(link, "a link"));
            record.shortcuts.push_back({sid, link});
        }
        // Written last, when the list is complete. The record does not list itself among its
        // files.
        ASSERT_TRUE(writeInstallRecord(recordPath(), record));
    }

    std::wstring recordPath() const { return directory + L"\\" + installRecordName; }
    std::wstring self() const { return directory + L"\\uninstall.exe"; }

    // Each run takes the directory anew and reads the record back from disk, as a new process
    // would; the record member is not used. The hold ends on return, so a second run can take it
    // again. The checks are expectations because an assertion cannot leave a function that returns
    // a value.
    UninstallResult run()
    {
        HeldDirectory held;
        EXPECT_TRUE(held.hold(directory, HeldDirectory::Kind::installationDirectory));
        InstallRecord read;
        EXPECT_EQ(readInstallRecord(recordPath(), read), RecordRead::read);
        return UninstallRun(directory, self(), held, read, {}).run();
    }

    // The names left in the directory, the program renamed aside shown as
    // "uninstall-<random>.removed".
    std::set<std::wstring> leftInDirectory() const
    {
        // The random part is folded into a fixed name so that the tests can compare whole sets.
        // Only 32 lower-case hex digits qualify; a name of another form stays as it is and fails
        // the comparison.
        std::set<std::wstring> names;
        std::vector<FolderEntry> entries;
        listFolder(directory, L"*", entries);
        for (const FolderEntry& entry : entries)
            names.insert(std::regex_match(entry.name, std::wregex(L"uninstall-[0-9a-f]{32}\\.removed"))
                             ? L"uninstall-<random>.removed"
                             : entry.name);
        return names;
    }

    std::wstring asideName() const
    {
        std::vector<FolderEntry> entries;
        listFolder(directory, L"uninstall-*.removed", entries);
        // Exactly one match is needed. With none or several the result is empty, which the caller
        // asserts against.
        return entries.size() == 1 ? directory + L"\\" + entries[0].name : L"";
    }

    void expectAllRecordsGone()
    {
        for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        {
            platform::UniqueRegistryKey maker;
            // The maker's key itself has to be gone under both roots; emptying the product's keys
            // below it would not be enough.
            EXPECT_NE(::RegOpenKeyExW(root, L"Software\\Tavrenco", 0, KEY_READ, maker.put()), ERROR_SUCCESS);
        }
        platform::UniqueRegistryKey entry;
        EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKey, 0, KEY_READ, entry.put()), ERROR_SUCCESS);
        EXPECT_FALSE(pathExists(desktopLink()));
        EXPECT_FALSE(pathExists(programsFolder() + L"\\Tavrenco"));
    }

    bool uninstallEntryIsThere() { return storedValue(HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayName").has_value(); }

    RedirectedRegistry registry;
    const OwnTokenAsDesktopUser desktopUser;
    platform::ScopedWin32Override override;
    // What the run asked MoveFileExW for to happen at the next restart, in order.
    std::vector<std::wstring> atRestart;
    // Only requests for the next restart are recorded, and they are answered with success without
    // being carried out, since a real one would outlive the test in the system's list of pending
    // operations. Other moves go straight to the system's function, so the renaming aside really
    // happens.
    const ScopedFake<&platform::Win32Api::MoveFileExW> recordingMoveFileEx{
        [this](LPCWSTR from, LPCWSTR to, DWORD flags) {
            if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) == 0)
                return ::MoveFileExW(from, to, flags);
            // A null target asks for a deletion. A request with a target gets the suffix, so a
            // rename where a deletion is expected fails the comparison.
            atRestart.push_back(std::wstring(L"delete ") + from + (to != nullptr ? L" (a rename)" : L""));
            return TRUE;
        }};
    ScratchFolder scratch{scratchPrefix};
    const std::wstring directory = scratch.path() + L"\\Tavrenco\\Plovix";
    InstallRecord record;
};

TEST_F(UninstallRunTest, EverythingGoesAndTheProgramAndItsDirectoryAtTheNextRestart)
{
    const UninstallResult result = run();
    EXPECT_TRUE(result.complete);
    EXPECT_FALSE(result.keptSome);
    // The renamed program is still there because its deletion was only recorded.
    EXPECT_EQ(leftInDirectory(), std::set<std::wstring>{L"uninstall-<random>.removed"});
    expectAllRecordsGone();
    const std::wstring aside = asideName();
    // An empty name would turn the expected entry below into a bare "delete ", so the test stops
    // here first.
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(atRestart, (std::vector<std::wstring>{L"delete " + aside, L"delete " + directory}))
        << "the program first: the directory goes only if empty";
}

TEST_F(UninstallRunTest, WhatTheUserChangedOrAddedStaysWithItsFolders)
{
    // Both files are written after the record: the edited table is 20 bytes where the record says
    // 4, and notes.txt is not listed at all. One tests the comparison, the other the rule that
    // unlisted files are left alone.
    ASSERT_TRUE(writeFile(directory + L"\\0.1.6\\data\\table.db", "rows the user edited"));
    ASSERT_TRUE(writeFile(directory + L"\\0.1.6\\notes.txt", "the user's"));
    const UninstallResult result = run();
    // Keeping the user's files is no failure: the run counts as complete, and keptSome alone
    // reports them.
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.keptSome);
    EXPECT_EQ(leftInDirectory(), (std::set<std::wstring>{L"0.1.6", L"uninstall-<random>.removed"}));
    EXPECT_EQ(readFile(directory + L"\\0.1.6\\data\\table.db"), "rows the user edited");
    EXPECT_TRUE(pathExists(directory + L"\\0.1.6\\notes.txt"));
    // A folder that stays does not protect the unchanged, recorded files in it.
    EXPECT_FALSE(pathExists(directory + L"\\0.1.6\\plovix.exe"));
    expectAllRecordsGone();
}

TEST_F(UninstallRunTest, WhatCannotBeRemovedKeepsTheEntryAndTheRecordForTheNextRun)
{
    struct Case
    {
        const char* what;
        std::function<std::function<void()>()> obstruct;  // returns what lifts it
    };
    const Case cases[] = {
        {"a file held open",
         [this] {
             // Sharing is allowed for reading only, so the file cannot be deleted while this
             // handle is open. The shared pointer lets the returned function keep the handle after
             // this lambda ends, and closing it lifts the obstruction.
             auto holder = std::make_shared<platform::UniqueFile>(
                 ::CreateFileW((directory + L"\\0.1.6\\plovix.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
             EXPECT_TRUE(*holder);
             return std::function<void()>([holder] { holder->reset(); });
         }},
        {"the uninstall entry refused",
         [] {
             // Only calls made through the function table are refused; the files stay removable,
             // so the run fails at the uninstall entry alone.
             platform::win32().RegDeleteTreeW = &refusingTreeDeletion;
             return std::function<void()>([] { platform::win32().RegDeleteTreeW = &::RegDeleteTreeW; });
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The case before has removed everything, so each case needs its own installation. The
        // first repeats what SetUp did, which only overwrites the same files and values.
        install();
        atRestart.clear();
        const std::function<void()> lift = c.obstruct();
        const UninstallResult first = run();
        EXPECT_FALSE(first.complete);
        EXPECT_TRUE(uninstallEntryIsThere()) << "Apps & Features still offers the removal";
        EXPECT_TRUE(pathExists(recordPath()));
        EXPECT_TRUE(pathExists(self())) << "still there under its name, for the next run";
        // The program goes last, so a run that stops earlier must not have asked for its deletion:
        // at a restart the user would lose the means to finish the removal.
        EXPECT_TRUE(atRestart.empty());
        lift();

        // The record still lists what the first run already removed, so entries that are no longer
        // there must not count as failures.
        const UninstallResult second = run();
        EXPECT_TRUE(second.complete);
        EXPECT_EQ(leftInDirectory(), std::set<std::wstring>{L"uninstall-<random>.removed"});
        expectAllRecordsGone();
        // The program renamed aside is still in the directory, because its deletion was only
        // recorded. It is cleared so that the next case starts without it.
        removeTree(directory);
    }
}

}  // namespace
