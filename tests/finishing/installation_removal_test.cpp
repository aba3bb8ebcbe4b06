// Removing what an installation's record lists, on the real files and
// registry of the test prefix (both roots redirected to scratch keys): what
// is as it was placed goes, what the user changed or added stays with the
// folders and keys that hold it, a link is never followed, the desktop
// user's entries go as that user and another user's stay, and a run that
// did not finish is completed by the next. Wine enforces no rights, so
// "as that user" is judged at the seam: the token the thread carries when
// it opens what it deletes.
#include "platform/win32_api.h"
#include "steps/installation_removal.h"
#include "tests/finishing/finishing_support.h"
#include "tests/finishing/token_support.h"
#include "tests/support/at_scope_end.h"
#include "tests/support/file_shown_as_link.h"
#include "tests/support/files.h"
#include "tests/support/host_symlink.h"
#include "tests/support/registry.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/shortcut_places.h"
#include "tool/desktop_user.h"
#include "tool/held_directory.h"
#include "tool/paths.h"
#include "tool/strings.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using steps::anyRefused;
using steps::LeftInPlace;
using steps::removeRecordedInstallation;
using tool::folderOf;
using tool::HeldDirectory;
using tool::holdDesktopUserToken;
using tool::InstallRecord;
using tool::nameOf;
using tool::wideToUtf8;

namespace
{

using namespace finishing;
using namespace testsupport;
using Reason = LeftInPlace::Reason;

// The inner call with Z_NULL returns the start value zlib asks for, which the outer call then runs
// over the bytes. The length is narrowed to uInt, which is enough for the short strings used here.
// An empty string gives 0, and the empty data.json further down is recorded with that checksum.
std::uint32_t crcOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Reads the account from the process's own token and returns its SID as text, or an empty string
// when the token gives no information. The Sid pointer points into the vector's bytes, so the
// vector has to live until sidText has returned.
std::wstring ownSid()
{
    const platform::UniqueHandle own = tokens::ownToken();
    const std::vector<unsigned char> user = tokens::information(own.get(), TokenUser);
    return user.empty() ? L"" : tokens::sidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

// Stands for an account that is not the one running the tests. Entries recorded under it must come
// back as "other user" even when a desktop user's token is held.
constexpr wchar_t anotherUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1013";

// What is left, as "<entry>: <reason>", for messages that name it.
std::set<std::wstring> leftText(const std::vector<LeftInPlace>& left)
{
    // Looked up with at(), which throws for a reason that is not listed, so a new Reason needs a
    // row here before a test can meet it.
    static const std::map<Reason, const wchar_t*> names = {{Reason::changed, L"changed"},
                                                           {Reason::holdsOthers, L"holds others"},
                                                           {Reason::otherUser, L"other user"},
                                                           {Reason::outside, L"outside"},
                                                           {Reason::refused, L"refused"}};
    // A set makes the comparisons independent of the order in which entries were given up. It also
    // folds duplicates: an entry reported twice with the same reason looks as if it was reported
    // once.
    std::set<std::wstring> text;
    for (const LeftInPlace& entry : left)
        text.insert(entry.entry + L": " + names.at(entry.reason));
    return text;
}

// An installation directory with what a record says it placed.
class Installation
{
public:
    Installation() { makeTree(directory); }

    // Creates the folder and appends it to the record, so the record keeps the order of the calls.
    // Tests that want parents listed before children call it in that order.
    void folder(const std::wstring& relative)
    {
        makeTree(directory + L"\\" + relative);
        record.folders.push_back(relative);
    }

    // Size and checksum are taken from the bytes handed in, not read back, so the record goes on
    // describing the file as placed whatever a test does to it later. A failed ASSERT leaves only
    // this helper: the test goes on and the file stays unrecorded.
    void file(const std::wstring& relative, const std::string& bytes)
    {
        ASSERT_TRUE(writeFile(path(relative), bytes));
        record.files.push_back({relative, bytes.size(), crcOf(bytes)});
    }

    std::wstring path(const std::wstring& relative) const { return directory + L"\\" + relative; }

    // Takes a fresh hold for each call, so one Installation can go through several runs in a row.
    // The hold has to last through the removal, because entries are refused when the directory is
    // not held.
    std::vector<LeftInPlace> remove()
    {
        HeldDirectory held;
        EXPECT_TRUE(held.hold(directory, HeldDirectory::Kind::installationDirectory));
        return removeRecordedInstallation(directory, held, record);
    }

    // Declared before directory, whose initialiser asks it for its path; members are initialised
    // in the order of declaration. The installation lies two levels below this folder, which is
    // why the tests climb three levels to reach a neighbouring scratch folder.
    ScratchFolder scratch{scratchPrefix};
    const std::wstring directory = scratch.path() + L"\\Tavrenco\\Plovix";
    InstallRecord record = [] {
        InstallRecord made;
        made.version = L"0.1.6";
        return made;
    }();
};

// Each case gets a new installation with one recorded file, changes it through meanwhile, and then
// compares both the report and what is on the disk.
TEST(InstallationRemoval, AFileGoesOnlyWhenItIsAsItWasPlaced)
{
    const std::string placed = "placed by the installation\n";
    struct Case
    {
        const char* what;
        std::function<void(Installation&, const std::wstring& path)> meanwhile;
        bool gone;
        std::set<std::wstring> left;
    };
    // A file that is already gone counts as removed and is not reported. The run of 'x' has the
    // same 27 bytes in length as the placed text, so size alone cannot tell them apart and the
    // content has to be compared.
    const Case cases[] = {
        {"unchanged", [](Installation&, const std::wstring&) {}, true, {}},
        {"read-only and unchanged",
         [](Installation&, const std::wstring& path) { ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); },
         true,
         {}},
        {"already gone", [](Installation&, const std::wstring& path) { ::DeleteFileW(path.c_str()); }, true, {}},
        {"the same size, other bytes",
         [&](Installation&, const std::wstring& path) { writeFile(path, std::string(placed.size(), 'x')); },
         false,
         {L"file notes.txt: changed"}},
        {"another size",
         [](Installation&, const std::wstring& path) { writeFile(path, "longer than it was placed\n\n"); },
         false,
         {L"file notes.txt: changed"}},
        {"an empty file",
         [](Installation&, const std::wstring& path) { writeFile(path, ""); },
         false,
         {L"file notes.txt: changed"}},
        {"a folder in its place",
         [](Installation&, const std::wstring& path) {
             ::DeleteFileW(path.c_str());
             // The name is now taken by a folder that the record knows only as a file. It is
             // reported as the changed file, and the folder stays.
             makeTree(path);
             writeFile(path + L"\\inside.txt", "x");
         },
         false,
         {L"file notes.txt: changed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        installation.file(L"notes.txt", placed);
        const std::wstring path = installation.path(L"notes.txt");
        c.meanwhile(installation, path);
        EXPECT_EQ(leftText(installation.remove()), c.left);
        // The path is checked first; the attribute is reset afterwards because Windows does not
        // delete a read-only file, and one left by a failed removal would stand in the way of
        // clearing the scratch folder.
        EXPECT_EQ(pathExists(path), !c.gone);
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Wine shows a host link to a file as a plain file, and opens what any link
// names: a file link is marked as one at the seam, as Windows shows it, and
// host links to folders stand in for junctions.
TEST(InstallationRemoval, ALinkInARecordedPlaceIsNeverFollowed)
{
    // The canary gets these same bytes, so a removal that followed the link would find the
    // recorded size and checksum, take the target for the placed file and delete it. Different
    // content would hide that mistake.
    const std::string placed = "placed by the installation\n";
    struct Case
    {
        const char* what;
        const wchar_t* name;
        bool markedFileLink;
        std::set<std::wstring> left;
    };
    // Both notes.txt and data are recorded in every case, but only the one replaced by a link is
    // expected in the report. The other is as it was placed and has to go without a word.
    const Case cases[] = {
        {"a file's place, a link to a file", L"notes.txt", true, {L"file notes.txt: changed"}},
        {"a file's place, a link to a folder", L"notes.txt", false, {L"file notes.txt: changed"}},
        {"a folder's place, a link to a folder", L"data", false, {L"folder data: changed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        installation.file(L"notes.txt", placed);
        installation.folder(L"data");
        ScratchFolder canary{scratchPrefix};
        ASSERT_TRUE(writeFile(canary.file(L"notes.txt"), placed));  // what the placed file was
        // Both holders are declared outside the branches so that the link stays in place through
        // the removal and the checks. Being declared last, they are destroyed before the canary
        // and the installation.
        std::optional<FileShownAsLink> markedLink;
        std::unique_ptr<HostSymlink> link;
        if (c.markedFileLink)
        {
            markedLink.emplace(installation.path(c.name));
        }
        else
        {
            // The placed file or folder has to make way first, since the link takes its name.
            removeTree(installation.path(c.name));
            // The target is relative to the folder that holds the link: Plovix, Tavrenco and the
            // scratch folder are climbed, and the canary lies beside that scratch folder. This
            // needs both scratch folders to have the same parent.
            link = std::make_unique<HostSymlink>(installation.directory, c.name, L"../../../" + nameOf(canary.path()));
            ASSERT_TRUE(link->made());
        }
        EXPECT_EQ(leftText(installation.remove()), c.left);
        EXPECT_TRUE(pathExists(installation.path(c.name)));
        EXPECT_EQ(readFile(canary.file(L"notes.txt")), placed) << "what a link names stays";
    }
}

TEST(InstallationRemoval, FoldersGoOnceEmptyTheDeepestFirst)
{
    struct Case
    {
        const char* what;
        std::function<void(Installation&)> meanwhile;
        std::set<std::wstring> kept;  // folders still there
        std::set<std::wstring> left;
    };
    // A folder that stays makes each folder above it stay too. With mine.txt added to data, deep
    // and empty still go, data is kept by the file, and 0.1.6 is kept by data, so two folders are
    // reported. A placed file that was edited holds its folders in the same way, and an added
    // folder does so even when it is empty.
    const Case cases[] = {
        {"nothing added", [](Installation&) {}, {}, {}},
        {"a file the user added",
         [](Installation& i) { writeFile(i.path(L"0.1.6\\data\\mine.txt"), "the user's"); },
         {L"0.1.6", L"0.1.6\\data"},
         {L"folder 0.1.6\\data: holds others", L"folder 0.1.6: holds others"}},
        {"a placed file the user changed",
         [](Installation& i) { writeFile(i.path(L"0.1.6\\data\\deep\\table.db"), "edited"); },
         {L"0.1.6", L"0.1.6\\data", L"0.1.6\\data\\deep"},
         {L"file 0.1.6\\data\\deep\\table.db: changed", L"folder 0.1.6\\data\\deep: holds others",
          L"folder 0.1.6\\data: holds others", L"folder 0.1.6: holds others"}},
        {"a folder the user added",
         [](Installation& i) { makeTree(i.path(L"0.1.6\\plugins")); },
         {L"0.1.6"},
         {L"folder 0.1.6: holds others"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        // Parents before children, as the record lists them.
        for (const wchar_t* folder : {L"0.1.6", L"0.1.6\\data", L"0.1.6\\data\\deep", L"0.1.6\\empty"})
            installation.folder(folder);
        installation.file(L"0.1.6\\version.txt", "0.1.6\n");
        installation.file(L"0.1.6\\data\\deep\\table.db", "rows");
        c.meanwhile(installation);
        EXPECT_EQ(leftText(installation.remove()), c.left);
        for (const wchar_t* folder : {L"0.1.6", L"0.1.6\\data", L"0.1.6\\data\\deep", L"0.1.6\\empty"})
            EXPECT_EQ(pathExists(installation.path(folder)), c.kept.count(folder) == 1) << folder;
        // No case touches version.txt, so it has to go even where its folder stays: a folder that
        // is kept does not protect the placed files in it.
        EXPECT_FALSE(pathExists(installation.path(L"0.1.6\\version.txt")));
        EXPECT_TRUE(pathExists(installation.directory)) << "the directory is the caller's";
    }
}

// The victim's recorded size and checksum are right and the folder elsewhere is empty, so nothing
// but the check of the names keeps them from being deleted.
TEST(InstallationRemoval, NamesOutsideTheDirectoryAreNeverTouched)
{
    Installation installation;
    ScratchFolder elsewhere{scratchPrefix};
    ASSERT_TRUE(writeFile(elsewhere.file(L"victim.txt"), "v"));
    makeTree(elsewhere.file(L"empty"));
    // Climbs from Plovix over Tavrenco and the scratch folder to their common parent, then down
    // into the other scratch folder, so the name really leads to the victim.
    const std::wstring up = L"..\\..\\..\\" + nameOf(elsewhere.path());
    installation.record.files = {{up + L"\\victim.txt", 1, crcOf("v")}, {elsewhere.file(L"victim.txt"), 1, crcOf("v")}};
    // The last two names lead to nothing on the disk. They must still be reported as outside, not
    // passed over as already gone: a "." part or an empty part between two backslashes is enough
    // to reject a name.
    installation.record.folders = {up + L"\\empty", L"a\\.\\b", L"a\\\\b"};
    EXPECT_EQ(leftText(installation.remove()),
              (std::set<std::wstring>{
                  L"file " + up + L"\\victim.txt: outside", L"file " + elsewhere.file(L"victim.txt") + L": outside",
                  L"folder " + up + L"\\empty: outside", L"folder a\\.\\b: outside", L"folder a\\\\b: outside"}));
    EXPECT_TRUE(pathExists(elsewhere.file(L"victim.txt")));
    EXPECT_TRUE(pathExists(elsewhere.file(L"empty")));
}

// The file is exactly as recorded, so only the missing hold keeps it. Each entry is reported as
// refused, the folder too, which means a caller can tell that the work was not done.
TEST(InstallationRemoval, WithoutTheDirectoryHeldNothingInItIsTouched)
{
    Installation installation;
    installation.folder(L"0.1.6");
    installation.file(L"0.1.6\\a.txt", "a");
    const HeldDirectory notHeld;
    EXPECT_EQ(leftText(removeRecordedInstallation(installation.directory, notHeld, installation.record)),
              (std::set<std::wstring>{L"file 0.1.6\\a.txt: refused", L"folder 0.1.6: refused"}));
    EXPECT_TRUE(pathExists(installation.path(L"0.1.6\\a.txt")));
}

// ---- a run that does not finish ----

BOOL WINAPI refusingDispositions(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size)
{
    // FileDispositionInfo is the request that marks an open file for deletion. Only that one
    // fails, with the error set as Windows would set it; other requests go through to the real
    // call.
    if (kind == FileDispositionInfo)
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::SetFileInformationByHandle(file, kind, data, size);
}

// Three situations follow one another on the same installation: a file held open, a system that
// refuses each deletion, and then no obstacle. The record is never altered in between, so later
// runs also meet entries that are already gone.
TEST(InstallationRemoval, WhatARunCouldNotRemoveTheNextOneDoes)
{
    Installation installation;
    installation.folder(L"0.1.6");
    installation.folder(L"0.1.6\\bin");
    installation.file(L"0.1.6\\bin\\core.dll", "core");
    installation.file(L"pvlauncher.exe", "launcher");
    // Recorded and unchanged in spite of its name, so the first run removes it. After that 0.1.6
    // is held by bin alone.
    installation.file(L"0.1.6\\mine.txt", "placed");
    const std::set<std::wstring> all = {L"0.1.6", L"0.1.6\\bin", L"0.1.6\\bin\\core.dll", L"pvlauncher.exe"};
    {
        // Held open by another program that shares no deleting.
        const platform::UniqueFile holder(::CreateFileW(installation.path(L"0.1.6\\bin\\core.dll").c_str(),
                                                        GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                        nullptr));
        // The handle closes at the end of this block. In the next run the file is free again, and
        // what stops its deletion there is the replaced call.
        ASSERT_TRUE(holder);
        EXPECT_EQ(leftText(installation.remove()),
                  (std::set<std::wstring>{L"file 0.1.6\\bin\\core.dll: refused", L"folder 0.1.6\\bin: holds others",
                                          L"folder 0.1.6: holds others"}));
        EXPECT_TRUE(pathExists(installation.path(L"0.1.6\\bin\\core.dll")));
        EXPECT_FALSE(pathExists(installation.path(L"pvlauncher.exe")));
    }
    {
        // The replacement has to end with this block, since the run after it needs the real call
        // to finish the work.
        platform::ScopedWin32Override override;
        platform::win32().SetFileInformationByHandle = &refusingDispositions;
        const std::vector<LeftInPlace> left = installation.remove();
        EXPECT_TRUE(anyRefused(left));
        EXPECT_TRUE(pathExists(installation.path(L"0.1.6\\bin\\core.dll")));
    }
    EXPECT_EQ(leftText(installation.remove()), std::set<std::wstring>{});
    EXPECT_FALSE(pathExists(installation.path(L"0.1.6")));
    EXPECT_EQ(leftText(installation.remove()), std::set<std::wstring>{}) << "a third run finds nothing to do";
}

// The total of 4 is one folder, two files and one registry value. The value belongs to another
// user and is left in place, yet it is counted: progress follows the entries dealt with, not those
// removed, and so reaches the total. The directory is held by hand because Installation::remove
// passes no callback.
TEST(InstallationRemoval, ProgressCountsEveryEntryOfTheRecord)
{
    Installation installation;
    installation.folder(L"0.1.6");
    installation.file(L"0.1.6\\a.txt", "a");
    installation.file(L"b.txt", "b");
    installation.record.values = {{L"HKCU", anotherUser, L"Software\\Tavrenco\\Plovix\\version", L"current"}};
    HeldDirectory held;
    ASSERT_TRUE(held.hold(installation.directory, HeldDirectory::Kind::installationDirectory));
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    removeRecordedInstallation(installation.directory, held, installation.record,
                               [&](std::size_t done, std::size_t total) { seen.emplace_back(done, total); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

// ---- the registry ----

class RegistryRemoval : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: without the redirection the tests would write to and delete from the
        // actual registry roots.
        ASSERT_TRUE(registry.isActive());
        record.version = L"0.1.6";
    }
    // The held token outlives the fixture object, so it is dropped here; otherwise the next test
    // would start with a desktop user.
    void TearDown() override { holdDesktopUserToken({}); }

    // The order of these members matters. The redirection is set up first and the recording fake
    // last, and they are undone in reverse, so the fake is gone before what it relies on.
    RedirectedRegistry registry;
    platform::ScopedWin32Override override;
    // Which token the thread carried each time a user's hive was opened.
    std::vector<tokens::ThreadToken> hiveOpenings;
    // Notes the thread's token at the moment of the call and then opens the redirected key, so
    // that the removal works on scratch data while the test learns as whom it was opened.
    const ScopedFake<&platform::Win32Api::RegOpenCurrentUser> recordingOpenCurrentUser{
        [this](REGSAM access, PHKEY key) {
            hiveOpenings.push_back(tokens::threadToken());
            return openRedirectedCurrentUser(access, key);
        }};
    InstallRecord record;
    Installation installation;

    // Replaces the installation's whole record with the fixture's. Anything recorded through
    // installation.file or installation.folder would be lost, so tests on this fixture fill record
    // instead.
    std::vector<LeftInPlace> remove()
    {
        installation.record = record;
        return installation.remove();
    }
};

// Any failure to open counts as "not there", not only a missing key.
bool keyExists(HKEY root, const std::wstring& key)
{
    platform::UniqueRegistryKey opened;
    return ::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
}

// In HKLM the unrecorded Theme keeps the product key, and the product key keeps Software\Tavrenco.
// HKCU gets no such value, so there the whole chain goes. The two roots together show both
// outcomes in one run.
TEST_F(RegistryRemoval, ValuesGoThenTheKeysThatHoldNothingElse)
{
    holdDesktopUserToken(tokens::markedToken());
    const std::wstring user = ownSid();
    ASSERT_FALSE(user.empty());
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        ASSERT_TRUE(storeText(root, versionKey, L"current", L"0.1.6"));
        ASSERT_TRUE(storeText(root, versionKey, L"LastCheckTime", L"0"));
    }
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", L"C:\\x"));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, productKey, L"Theme", L"dark"));  // the product's own
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayName", L"Plovix 0.1.6"));
    ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, uninstallKey, L"", L"default"));
    // The entry with the empty name is the key's default value; it has to go like the others or
    // the uninstall key would not be empty. "never written" was not stored, and a value that is
    // missing must not be reported.
    record.values = {{L"HKLM", L"", versionKey, L"current"},     {L"HKLM", L"", versionKey, L"LastCheckTime"},
                     {L"HKLM", L"", productKey, L"InstallPath"}, {L"HKLM", L"", uninstallKey, L"DisplayName"},
                     {L"HKLM", L"", uninstallKey, L""},          {L"HKLM", L"", productKey, L"never written"},
                     {L"HKCU", user, versionKey, L"current"},    {L"HKCU", user, versionKey, L"LastCheckTime"}};
    // Parents first: the keys go the deepest first all the same.
    record.keys = {{L"HKLM", L"", L"Software\\Tavrenco"},
                   {L"HKLM", L"", productKey},
                   {L"HKLM", L"", versionKey},
                   {L"HKLM", L"", uninstallKey},
                   {L"HKCU", user, L"Software\\Tavrenco"},
                   {L"HKCU", user, productKey},
                   {L"HKCU", user, versionKey}};
    EXPECT_EQ(leftText(remove()),
              (std::set<std::wstring>{L"key HKLM Software\\Tavrenco\\Plovix: holds others",
                                      L"key HKLM Software\\Tavrenco: holds others"}));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, versionKey));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, uninstallKey));
    EXPECT_FALSE(storedValue(HKEY_LOCAL_MACHINE, productKey, L"InstallPath").has_value());
    EXPECT_TRUE(storedValue(HKEY_LOCAL_MACHINE, productKey, L"Theme").has_value()) << "not the installation's";
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\Tavrenco"));
    // Without this the loop below would pass when no hive had been opened at all.
    ASSERT_FALSE(hiveOpenings.empty());
    for (const tokens::ThreadToken token : hiveOpenings)
        EXPECT_EQ(token, tokens::ThreadToken::marked) << "the user's hive is opened as that user";
    EXPECT_EQ(leftText(remove()),
              (std::set<std::wstring>{L"key HKLM Software\\Tavrenco\\Plovix: holds others",
                                      L"key HKLM Software\\Tavrenco: holds others"}))
        << "a second run changes nothing";
}

TEST_F(RegistryRemoval, AnotherUsersValuesAreOutOfReach)
{
    struct Case
    {
        const char* what;
        bool withDesktopUser;
        std::wstring user;
    };
    // Two ways to have no access: the recorded SID is not the desktop user's, or it is the right
    // one but no token is held. Both must end as "other user".
    const Case cases[] = {
        {"another user's", true, anotherUser},
        {"the recorded user's, run without a desktop user", false, ownSid()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        holdDesktopUserToken(c.withDesktopUser ? tokens::markedToken() : platform::UniqueHandle());
        // One fixture serves both cases, so the openings are cleared and the record's lists are
        // assigned anew for each.
        hiveOpenings.clear();
        ASSERT_TRUE(storeText(HKEY_CURRENT_USER, versionKey, L"current", L"0.1.6"));
        record.values = {{L"HKCU", c.user, versionKey, L"current"}};
        record.keys = {{L"HKCU", c.user, versionKey}};
        EXPECT_EQ(leftText(remove()),
                  (std::set<std::wstring>{L"value HKCU " + std::wstring(versionKey) + L"\\current: other user",
                                          L"key HKCU " + std::wstring(versionKey) + L": other user"}));
        EXPECT_TRUE(storedValue(HKEY_CURRENT_USER, versionKey, L"current").has_value());
        EXPECT_TRUE(hiveOpenings.empty()) << "no hive is opened for them";
    }
}

// ---- shortcuts and per-user files ----

class ProfileRemoval : public RegistryRemoval
{
protected:
    // Shortcuts and per-user files go to the prefix's actual shell folders, not into a scratch
    // folder. Whatever an interrupted run left there is cleared before the test as well as after
    // it.
    void SetUp() override
    {
        RegistryRemoval::SetUp();
        removeLinks();
        wchar_t local[MAX_PATH] = {};
        ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
        localData = local;
        removeTree(localData + L"\\Tavrenco Removal");
    }
    void TearDown() override
    {
        removeLinks();
        removeTree(localData + L"\\Tavrenco Removal");
        RegistryRemoval::TearDown();
    }

    static void removeLinks()
    {
        ::DeleteFileW(desktopLink().c_str());
        ::DeleteFileW(allUsersDesktopLink().c_str());
        removeTree(programsFolder() + L"\\Tavrenco");
        removeTree(allUsersProgramsFolder() + L"\\Tavrenco");
    }

    // An empty user stands for all users. The content is no real shortcut, and the record holds
    // neither size nor checksum for it: shortcuts are judged by their user and their place.
    void placeLink(const std::wstring& path, const std::wstring& user)
    {
        makeTree(folderOf(path));
        ASSERT_TRUE(writeFile(path, "a link"));
        record.shortcuts.push_back({user, path});
    }

    // Always recorded for the account running the tests, with a full path and with the size and
    // checksum of the bytes as placed.
    void placeUserFile(const std::wstring& path, const std::string& bytes)
    {
        makeTree(folderOf(path));
        ASSERT_TRUE(writeFile(path, bytes));
        record.userFiles.push_back({ownSid(), path, bytes.size(), crcOf(bytes)});
    }

    std::wstring localData;
    // Which token the thread carried when each path was opened to be deleted.
    std::map<std::wstring, tokens::ThreadToken> deletingOpens;
    const ScopedFake<&platform::Win32Api::CreateFileW> recordingCreateFile{
        [this](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
               HANDLE model) {
            // Only opens that ask for DELETE are noted, so reading a file to check it leaves no
            // trace here. The key is the path exactly as it was passed, and a later open of the
            // same path overwrites the earlier token.
            if ((access & DELETE) != 0)
                deletingOpens[path] = tokens::threadToken();
            return ::CreateFileW(path, access, share, security, disposition, flags, model);
        }};
};

// Only links and files are recorded, no folders. The removal has to climb from each of them
// through the parents it has emptied and stop at the shell folder: from settings.ini over default,
// profiles and Plovix to Tavrenco Removal, but not to the local data folder itself.
TEST_F(ProfileRemoval, TheDesktopUsersGoAsThatUserTheAllUsersOnesWithOurRights)
{
    holdDesktopUserToken(tokens::markedToken());
    const std::wstring user = ownSid();
    placeLink(desktopLink(), user);
    placeLink(startMenuLink(), user);
    placeLink(allUsersDesktopLink(), L"");
    placeLink(allUsersStartMenuLink(), L"");
    const std::wstring data = localData + L"\\Tavrenco Removal\\Plovix";
    placeUserFile(data + L"\\defaults.json", "{}");
    placeUserFile(data + L"\\profiles\\default\\settings.ini", "[a]");
    EXPECT_EQ(leftText(remove()), std::set<std::wstring>{});
    for (const std::wstring& link : {desktopLink(), startMenuLink(), allUsersDesktopLink(), allUsersStartMenuLink()})
        EXPECT_FALSE(pathExists(link)) << link;
    EXPECT_FALSE(pathExists(programsFolder() + L"\\Tavrenco")) << "the Start menu's folders, once empty";
    EXPECT_FALSE(pathExists(allUsersProgramsFolder() + L"\\Tavrenco"));
    EXPECT_TRUE(pathExists(programsFolder())) << "never the user's own folder";
    EXPECT_FALSE(pathExists(localData + L"\\Tavrenco Removal")) << "the data's folders, once empty";
    EXPECT_TRUE(pathExists(localData));

    // "none" means that the thread carried no token and acted with the rights of the process. The
    // table names a selection of the paths; other opens are not compared.
    const std::map<std::wstring, tokens::ThreadToken> expected = {
        {desktopLink(), tokens::ThreadToken::marked},
        {startMenuLink(), tokens::ThreadToken::marked},
        {programsFolder() + L"\\Tavrenco\\Plovix", tokens::ThreadToken::marked},
        {programsFolder() + L"\\Tavrenco", tokens::ThreadToken::marked},
        {data + L"\\defaults.json", tokens::ThreadToken::marked},
        {data + L"\\profiles\\default\\settings.ini", tokens::ThreadToken::marked},
        {data + L"\\profiles", tokens::ThreadToken::marked},
        {allUsersDesktopLink(), tokens::ThreadToken::none},
        {allUsersStartMenuLink(), tokens::ThreadToken::none},
        {allUsersProgramsFolder() + L"\\Tavrenco", tokens::ThreadToken::none},
    };
    for (const auto& [path, token] : expected)
    {
        SCOPED_TRACE(testing::Message() << wideToUtf8(path));
        // Shows that the path was opened for deletion at all, and stops the test before at() could
        // throw for a missing one.
        ASSERT_EQ(deletingOpens.count(path), 1u);
        EXPECT_STREQ(tokens::nameOf(deletingOpens.at(path)), tokens::nameOf(token));
    }
}

TEST_F(ProfileRemoval, WhatIsNotTheDesktopUsersOrNotWhereItBelongsStays)
{
    holdDesktopUserToken(tokens::markedToken());
    const std::wstring data = localData + L"\\Tavrenco Removal\\Plovix";
    placeUserFile(data + L"\\changed.json", "{}");
    // Written after the record was made: 2 bytes are recorded and 16 are now on the disk.
    ASSERT_TRUE(writeFile(data + L"\\changed.json", "{\"edited\": true}"));
    placeUserFile(data + L"\\kept.json", "{}");
    // Not recorded, so it has to stay, and its folder with it. The folder is not reported, because
    // the record does not list it.
    ASSERT_TRUE(writeFile(data + L"\\mine.txt", "the user's"));
    // The path lies in the desktop user's own Start menu, but the recorded SID decides, and the
    // link stays.
    placeLink(startMenuLink(), anotherUser);
    // Neither a user's folder nor an all-users one.
    const std::wstring outside = L"C:\\plovix removal outside";
    makeTree(outside);
    // Runs also when an ASSERT leaves the test early, so the folder on drive C does not stay
    // behind.
    const AtScopeEnd removeOutside([&] { removeTree(outside); });
    placeLink(outside + L"\\Plovix.lnk", L"");
    // The folder is a right one for shortcuts, but the name does not end in .lnk, and that alone
    // makes it "outside".
    placeLink(programsFolder() + L"\\Tavrenco\\Plovix\\Plovix.exe", ownSid());  // no link
    // Added by hand because the size of 0 and the checksum match the empty file written next. Its
    // content gives no reason to keep it; only its place does.
    record.userFiles.push_back({ownSid(), outside + L"\\data.json", 0, crcOf("")});
    ASSERT_TRUE(writeFile(outside + L"\\data.json", ""));
    EXPECT_EQ(leftText(remove()),
              (std::set<std::wstring>{L"userfile " + data + L"\\changed.json: changed",
                                      L"shortcut " + startMenuLink() + L": other user",
                                      L"shortcut " + outside + L"\\Plovix.lnk: outside",
                                      L"shortcut " + programsFolder() + L"\\Tavrenco\\Plovix\\Plovix.exe: outside",
                                      L"userfile " + outside + L"\\data.json: outside"}));
    EXPECT_TRUE(pathExists(data + L"\\changed.json"));
    EXPECT_FALSE(pathExists(data + L"\\kept.json"));
    EXPECT_TRUE(pathExists(data + L"\\mine.txt"));
    EXPECT_TRUE(pathExists(startMenuLink()));
    EXPECT_TRUE(pathExists(outside + L"\\Plovix.lnk"));
    EXPECT_TRUE(pathExists(outside + L"\\data.json"));

    holdDesktopUserToken({});
    // Starts from an empty record so that the entries left by the first run are not reported
    // again. The new file is unchanged and recorded for the right account, so the missing desktop
    // user is the only reason it stays.
    record = InstallRecord{};
    record.version = L"0.1.6";
    placeUserFile(data + L"\\again.json", "{}");
    EXPECT_EQ(leftText(remove()), std::set<std::wstring>{L"userfile " + data + L"\\again.json: other user"})
        << "without a desktop user no profile is touched";
    EXPECT_TRUE(pathExists(data + L"\\again.json"));
}

}  // namespace
