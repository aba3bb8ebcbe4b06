// The installation record a run writes: at the switch and after the
// finishing steps, on the test prefix's registry (both roots redirected),
// its shell folders and a scratch installation directory, with this
// process's own token as the desktop user's.
#include "platform/win32_api.h"
#include "steps/install_recorder.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "steps/shortcuts.h"
#include "tests/finishing/finishing_support.h"
#include "tests/support/files.h"
#include "tests/support/own_token_as_desktop_user.h"
#include "tests/support/registry.h"
#include "tests/support/shortcut_places.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using steps::createShortcut;
using steps::InstallRecorder;
using steps::makerName;
using steps::packageVersion;
using steps::productKeyPath;
using steps::productName;
using steps::recordCurrentVersion;
using steps::shortcutPath;
using steps::ShortcutPlace;
using steps::versionKeyPath;
using steps::writeRegistryRecords;
using tool::folderOf;
using tool::InstallRecord;
using tool::readInstallRecord;
using tool::RecordRead;
using tool::VersionNumber;

namespace
{

using namespace finishing;
using namespace testsupport;

// A made-up SID that must differ from the one `ownSid` returns: entries under it stand for a user
// whose files and hive the recorder is expected to leave as recorded.
constexpr wchar_t anotherUser[] = L"S-1-5-21-1111111111-2222222222-3333333333-1002";

// This process's user, read apart from the code under test.
std::wstring ownSid()
{
    // Reads the user SID from the process token and turns it into text. A failure in any of the
    // three calls gives an empty string, which `SetUp` turns into a failed test.
    platform::UniqueHandle token;
    // `TOKEN_USER` is followed in the same buffer by the SID it points to. A SID takes at most 68
    // bytes, so 256 hold both and no first call to ask for the size is needed.
    BYTE buffer[256] = {};
    DWORD size = sizeof(buffer);
    LPWSTR text = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())
        || !::GetTokenInformation(token.get(), TokenUser, buffer, size, &size)
        || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return {};
    // The text comes from the system's local heap and must be freed by the caller. The return
    // value is built as a `std::wstring` before this owner goes out of scope, so the copy is made
    // in time.
    const platform::UniqueLocalMemory owner(text);
    return text;
}

std::uint32_t crcOf(const std::string& bytes)
{
    // Zero is zlib's starting value for a CRC-32 taken in one call, and the result covers the
    // bytes of the string without its terminator.
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Compares by path alone: order, duplicates, size and CRC are lost in the set, so a test that
// cares about those has to look at `record.files` itself.
std::set<std::wstring> filesOf(const InstallRecord& record)
{
    std::set<std::wstring> files;
    for (const InstallRecord::File& file : record.files)
        files.insert(file.path);
    return files;
}

// Joins user and path with a bar, which can occur in neither a SID nor a Windows file name, so two
// different pairs cannot give the same text.
std::set<std::wstring> shortcutsOf(const std::vector<InstallRecord::Shortcut>& shortcuts)
{
    std::set<std::wstring> paths;
    for (const InstallRecord::Shortcut& shortcut : shortcuts)
        paths.insert(shortcut.user + L"|" + shortcut.path);
    return paths;
}

std::set<std::wstring> userFilesOf(const InstallRecord& record)
{
    std::set<std::wstring> paths;
    for (const InstallRecord::UserFile& file : record.userFiles)
        paths.insert(file.user + L"|" + file.path);
    return paths;
}

// Every value stored below `key`, enumerated without the code under test.
std::set<std::wstring> storedNames(HKEY root, const std::wstring& key)
{
    // A key that does not exist gives an empty set, not a failure. The first test relies on that
    // when it asks for the uninstall key below HKEY_CURRENT_USER too.
    std::set<std::wstring> names;
    platform::UniqueRegistryKey opened;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index)
    {
        wchar_t name[256] = {};
        // Has to be set again for each value: the call takes the buffer's size in characters here
        // and overwrites it with the length of the name it found.
        DWORD length = 256;
        if (::RegEnumValueW(opened.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.insert(name);
    }
}

// Gives each test a recorder's surroundings: redirected registry, desktop user, scratch directory
// and shared names. Tests construct the recorder themselves from an `Earlier` that describes what
// was installed before, then let it write through `atSwitch` and `rewritten`, which read the file
// back so that expectations apply to what was really stored.
class Recorder : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::win32().RegOpenCurrentUser = &openRedirectedCurrentUser;
        // These come before anything is written. A fatal failure in `SetUp` keeps the test body
        // from running, so no test writes registry records while the roots are not redirected;
        // `TearDown` still runs.
        ASSERT_TRUE(registry.isActive());
        ASSERT_TRUE(desktopUser.isHeld());
        ASSERT_FALSE(sid.empty());
        makerName.set(L"Tavrenco");
        productName.set(L"Plovix");
        // The expected folders and `version` texts spell this number out as "0.1.6", so the two
        // must be changed together.
        packageVersion.set(VersionNumber{0, 1, 6});
        // The shortcuts lie in the prefix's own shell folders, not in a scratch folder, so what an
        // aborted run left there is removed before the test as well as after it.
        removeLinks();
    }
    void TearDown() override { removeLinks(); }

    static void removeLinks()
    {
        ::DeleteFileW(desktopLink().c_str());
        removeTree(programsFolder() + L"\\Tavrenco");
    }

    // What the package of these tests places.
    InstallRecord placed() const
    {
        // The sizes are the byte counts of the texts whose CRC is taken: 4 for "core", 8 for
        // "launcher", 2 for "{}". Nothing here is laid on disk, and the tests still expect these
        // entries in the record: the package's own entries are taken as passed in.
        InstallRecord record;
        record.folders = {L"0.1.6", L"0.1.6\\bin"};
        record.files = {{L"0.1.6\\bin\\core.dll", 4, crcOf("core")}, {L"pvlauncher.exe", 8, crcOf("launcher")}};
        record.userFiles = {{sid, userFile, 2, crcOf("{}")}};
        return record;
    }

    // Returns nothing because ASSERT_TRUE needs a void function. A failure there leaves only this
    // helper, and the calling test goes on.
    void lay(const std::wstring& relative, const std::string& content) const
    {
        makeTree(folderOf(directory.file(relative)));
        ASSERT_TRUE(writeFile(directory.file(relative), content));
    }

    // The record written at the switch, as read back.
    InstallRecord atSwitch(InstallRecorder& recorder) const
    {
        // A name of its own, apart from the `installation.record` that `rewritten` reads, so
        // neither helper can pass by reading the other's file.
        const std::wstring path = directory.file(L"staged.record");
        InstallRecord read;
        EXPECT_TRUE(recorder.writeAtSwitch(placed(), path));
        EXPECT_EQ(readInstallRecord(path, read), RecordRead::read);
        return read;
    }

    // Works with or without a preceding `atSwitch`. Without one, the record has no package
    // entries, which suits the tests that look only at keys or shortcuts.
    InstallRecord rewritten(InstallRecorder& recorder) const
    {
        InstallRecord read;
        EXPECT_TRUE(recorder.rewrite());
        EXPECT_EQ(readInstallRecord(directory.file(L"installation.record"), read), RecordRead::read);
        return read;
    }

    // Inside the fixture and its tests this hides `tool::folderOf`. It expects a path with a
    // backslash: without one, `rfind` finds nothing and the whole text comes back.
    static std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

    // Members are built in this order and destroyed in reverse, so the override outlives the
    // redirected registry and the token. `userFile` is made from `profile` and has to stay below
    // it.
    platform::ScopedWin32Override override;
    RedirectedRegistry registry;
    const OwnTokenAsDesktopUser desktopUser;
    const std::wstring sid = ownSid();
    ScratchFolder directory{scratchPrefix};
    ScratchFolder profile{L"plovix profile"};
    // The name has characters outside ASCII, so a record that lost them between writing and
    // reading would fail the comparison of per-user files.
    const std::wstring userFile = profile.file(L"默认.json");
};

// A first installation: at the switch only the package's own entries; once
// finished, every value and key it wrote (as an enumeration of the keys
// finds them), the maker's key it made, and both shortcuts, the user's.
TEST_F(Recorder, AFirstInstallationListsThePackageAtTheSwitchAndEverythingItMadeOnceFinished)
{
    // An empty `Earlier` means that nothing was installed before; the last argument is the wish
    // for no shortcuts, here not given.
    InstallRecorder recorder(directory.path(), {}, false);
    const InstallRecord switched = atSwitch(recorder);
    EXPECT_EQ(switched.version, L"0.1.6");
    EXPECT_EQ(switched.folders, placed().folders);
    EXPECT_EQ(filesOf(switched), filesOf(placed()));
    EXPECT_EQ(userFilesOf(switched), userFilesOf(placed()));
    EXPECT_TRUE(switched.values.empty() && switched.keys.empty() && switched.shortcuts.empty())
        << "nothing of the finishing steps yet";

    writeRegistryRecords(directory.path());
    // The order a run keeps for each shortcut: ask the recorder, create the link, and report it
    // only once creation succeeded.
    for (const ShortcutPlace place : {ShortcutPlace::desktop, ShortcutPlace::startMenu})
    {
        const std::wstring link = shortcutPath(place);
        ASSERT_TRUE(recorder.wantsShortcut(link));
        ASSERT_TRUE(SUCCEEDED(createShortcut(place, directory.path())));
        recorder.shortcutMade(link);
    }
    recordCurrentVersion();
    const InstallRecord finished = rewritten(recorder);

    // Both sets use the form root|user|key|name, with an empty user for HKLM, as in
    // "HKLM||<key>|InstallPath".
    std::set<std::wstring> values;
    for (const InstallRecord::Value& value : finished.values)
        values.insert(value.root + L"|" + value.user + L"|" + value.key + L"|" + value.name);
    std::set<std::wstring> stored;
    using Root = std::tuple<HKEY, const wchar_t*, const wchar_t*>;
    for (const auto& [root, name, user] :
         {Root{HKEY_LOCAL_MACHINE, L"HKLM", L""}, Root{HKEY_CURRENT_USER, L"HKCU", sid.c_str()}})
        for (const wchar_t* key : {uninstallKey, productKey, versionKey})
            for (const std::wstring& value : storedNames(root, key))
                stored.insert(std::wstring(name) + L"|" + user + L"|" + key + L"|" + value);
    // Equality works both ways: a value written but not listed fails, and so does one listed but
    // not written.
    EXPECT_EQ(values, stored);
    // 10 + 1 + 2 in HKLM and 2 in HKCU. The fixed count also catches a value missing from both
    // sets, which the comparison above would let pass.
    EXPECT_EQ(stored.size(), 15u) << "ten of the uninstall entry, InstallPath, two version values in each root";

    std::vector<std::wstring> keys;
    for (const InstallRecord::Key& key : finished.keys)
        keys.push_back(key.root + L"|" + key.user + L"|" + key.key);
    // Compared as a vector because the order matters: read backwards, the list reaches each key
    // before its parent. Of the uninstall entry only the product's own key is listed, not the
    // Windows keys above it.
    EXPECT_EQ(keys,
              (std::vector<std::wstring>{
                  L"HKLM||Software\\Tavrenco", L"HKLM||Software\\Tavrenco\\Plovix",
                  L"HKLM||Software\\Tavrenco\\Plovix\\version", L"HKLM||" + std::wstring(uninstallKey),
                  L"HKCU|" + sid + L"|Software\\Tavrenco", L"HKCU|" + sid + L"|Software\\Tavrenco\\Plovix",
                  L"HKCU|" + sid + L"|Software\\Tavrenco\\Plovix\\version"}))
        << "parents first, the maker's key too as this installation made it";
    EXPECT_EQ(shortcutsOf(finished.shortcuts),
              (std::set<std::wstring>{sid + L"|" + desktopLink(), sid + L"|" + startMenuLink()}));
    EXPECT_TRUE(finished.removedShortcuts.empty());
    EXPECT_FALSE(finished.withoutShortcuts);
}

// The maker's key another product made before is not this installation's;
// one an earlier installation recorded making is.
TEST_F(Recorder, TheMakersKeyIsListedOnlyWhereAnInstallationOfOursMadeIt)
{
    // Each round ends by deleting the maker's whole tree in HKLM, so the second starts without the
    // keys the first one wrote.
    for (const bool recordedBefore : {false, true})
    {
        SCOPED_TRACE(recordedBefore ? "recorded by the earlier installation" : "another product's");
        // Storing a value below `Other` creates `Software\Tavrenco` as its parent, so the key is
        // there before the recorder is constructed and before the product's records are written.
        ASSERT_TRUE(storeText(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco\\Other", L"x", L"y"));
        InstallRecorder::Earlier earlier;
        // An earlier record that is present but empty, which is different from none at all: there
        // was an installation, and it did not list the key.
        earlier.installed = InstallRecord{};
        if (recordedBefore)
            earlier.installed->keys = {{L"HKLM", L"", L"Software\\Tavrenco"}};
        // Copied only after the keys are filled in, so both records agree. Setting `here` as well
        // says that the earlier installation lies in this same directory.
        earlier.here = earlier.installed;
        InstallRecorder recorder(directory.path(), earlier, false);
        writeRegistryRecords(directory.path());
        const InstallRecord finished = rewritten(recorder);
        // Only the HKLM key is asked about, since only that one existed beforehand.
        const bool listed = std::any_of(finished.keys.begin(), finished.keys.end(), [](const InstallRecord::Key& key) {
            return key.root == L"HKLM" && key.key == L"Software\\Tavrenco";
        });
        EXPECT_EQ(listed, recordedBefore);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco");
    }
}

// What an earlier run placed is carried over only while it is there and
// not replaced: the version folder kept as "last", a top-level file the new
// package lacks; not the folder the finishing steps remove, a file gone
// since, nor what the package replaces. Per-user files and shortcuts of the
// desktop user only while they are there (a shortcut gone since is marked
// removed); another user's as recorded.
TEST_F(Recorder, WhatEarlierRunsPlacedIsCarriedOverWhileItIsThere)
{
    lay(L"0.1.5\\version.txt", "0.1.5");
    lay(L"0.1.4\\version.txt", "0.1.4");
    lay(L"extra.txt", "extra");
    lay(L"pvlauncher.exe", "launcher 0.1.5");
    const std::wstring keptUserFile = profile.file(L"kept.json");
    ASSERT_TRUE(writeFile(keptUserFile, "kept"));
    // An ordinary file serves as the link, as only its being there counts. The start menu link is
    // deliberately not made, so that the record below lists one shortcut that is there and one
    // that is gone.
    makeTree(folderOf(desktopLink()));
    ASSERT_TRUE(writeFile(desktopLink(), "a link the earlier run made"));

    InstallRecord before;
    before.version = L"0.1.5";
    // One folder for each outcome: "0.1.4" is there but about to be removed, "0.1.5" is there and
    // kept, and "gone" was not laid on disk.
    before.folders = {L"0.1.4", L"0.1.5", L"gone"};
    before.files = {{L"0.1.4\\version.txt", 5, crcOf("0.1.4")},
                    {L"0.1.5\\version.txt", 5, crcOf("0.1.5")},
                    {L"extra.txt", 5, crcOf("extra")},
                    {L"gone\\old.txt", 3, 1},
                    {L"pvlauncher.exe", 14, crcOf("launcher 0.1.5")}};
    // The two files missing on disk differ only in their user: the desktop user's `gone.json` must
    // be dropped, the other user's entry must stay.
    before.userFiles = {{sid, keptUserFile, 4, crcOf("kept")},
                        {sid, profile.file(L"gone.json"), 1, 1},
                        {anotherUser, L"C:\\users\\other\\AppData\\Local\\x.json", 1, 1}};
    before.shortcuts
        = {{sid, desktopLink()}, {sid, startMenuLink()}, {anotherUser, L"C:\\users\\other\\Desktop\\Plovix.lnk"}};
    before.values = {{L"HKCU", anotherUser, versionKeyPath, L"current"}};
    // The last two are the folder the finishing steps will remove and the one they keep, in that
    // order.
    InstallRecorder::Earlier earlier{before, before, L"0.1.4", L"0.1.5"};
    InstallRecorder recorder(directory.path(), earlier, false);

    const InstallRecord switched = atSwitch(recorder);
    // "0.1.4" is left out although it still lies on disk at this point: being named as the folder
    // to remove is enough.
    EXPECT_EQ(switched.folders, (std::vector<std::wstring>{L"0.1.5", L"0.1.6", L"0.1.6\\bin"}));
    EXPECT_EQ(
        filesOf(switched),
        (std::set<std::wstring>{L"0.1.5\\version.txt", L"0.1.6\\bin\\core.dll", L"extra.txt", L"pvlauncher.exe"}));
    // The set above would hide a second entry for the same path, so every entry named
    // `pvlauncher.exe` is checked for the new CRC.
    for (const InstallRecord::File& file : switched.files)
        if (file.path == L"pvlauncher.exe")
            EXPECT_EQ(file.crc, crcOf("launcher")) << "the package's, not the one it replaces";
    EXPECT_EQ(userFilesOf(switched),
              (std::set<std::wstring>{sid + L"|" + userFile, sid + L"|" + keptUserFile,
                                      std::wstring(anotherUser) + L"|C:\\users\\other\\AppData\\Local\\x.json"}));
    EXPECT_EQ(shortcutsOf(switched.shortcuts),
              (std::set<std::wstring>{sid + L"|" + desktopLink(),
                                      std::wstring(anotherUser) + L"|C:\\users\\other\\Desktop\\Plovix.lnk"}));
    EXPECT_EQ(shortcutsOf(switched.removedShortcuts), (std::set<std::wstring>{sid + L"|" + startMenuLink()}))
        << "gone since the earlier run made it";
    // Fatal on purpose: the next line reads the first element, which must exist.
    ASSERT_EQ(switched.values.size(), 1u) << "another user's hive is not looked into";
    EXPECT_EQ(switched.values[0].user, anotherUser);

    // The finishing steps take away the oldest version folder: the record
    // never listed it, so nothing it lists is missing after.
    removeTree(directory.file(L"0.1.4"));
    ::DeleteFileW(directory.file(L"extra.txt").c_str());
    // The rewrite looks at the disk again for carried-over files, so `extra.txt` drops out.
    // `core.dll` was not laid on disk either, yet it stays because it is the package's own.
    EXPECT_EQ(filesOf(rewritten(recorder)),
              (std::set<std::wstring>{L"0.1.5\\version.txt", L"0.1.6\\bin\\core.dll", L"pvlauncher.exe"}));
}

// An installation of an installer that kept no record: the version folder
// kept as "last" is listed as it lies, each file with its CRC-32.
TEST_F(Recorder, WithoutAnEarlierRecordTheKeptVersionFolderIsListedFromDisk)
{
    lay(L"0.1.5\\bin\\a.dll", "library 0.1.5");
    lay(L"0.1.5\\version.txt", "0.1.5");
    lay(L"0.1.4\\version.txt", "0.1.4");
    // `installed` and `here` stay unset; only the folder names are known, so the contents have to
    // come from the disk.
    InstallRecorder::Earlier earlier;
    earlier.removedFolder = L"0.1.4";
    earlier.keptFolder = L"0.1.5";
    InstallRecorder recorder(directory.path(), earlier, false);
    const InstallRecord switched = atSwitch(recorder);
    EXPECT_EQ(switched.folders, (std::vector<std::wstring>{L"0.1.5", L"0.1.5\\bin", L"0.1.6", L"0.1.6\\bin"}));
    std::set<std::wstring> kept;
    // `rfind` with position 0 can match only at the start, which makes it a test for the prefix.
    // The package's files under "0.1.6" must be skipped because they are not on disk to be read.
    for (const InstallRecord::File& file : switched.files)
        if (file.path.rfind(L"0.1.5\\", 0) == 0)
        {
            kept.insert(file.path);
            const std::string content = readFile(directory.file(file.path));
            // For example, "library 0.1.5" must be listed with 13 bytes, and `version.txt` with 5.
            EXPECT_EQ(file.size, content.size());
            EXPECT_EQ(file.crc, crcOf(content));
        }
    EXPECT_EQ(kept, (std::set<std::wstring>{L"0.1.5\\bin\\a.dll", L"0.1.5\\version.txt"}));
}

// A shortcut the earlier installation made and the user removed stays
// removed, also in the record after; one it could not make is made.
TEST_F(Recorder, AShortcutTheUserRemovedIsNotWantedAgain)
{
    struct Case
    {
        const char* what;
        bool listedAsMade;
        bool listedAsRemoved;
        bool thereNow;
        bool wanted;
    };
    // The rule behind the last column: a shortcut is unwanted only if the earlier record lists it,
    // as made or as removed, and it is not there now. The last row is on neither list, so its
    // absence says nothing about the user's wish.
    const Case cases[] = {
        {"made, and still there", true, false, true, true},
        {"made, and removed since", true, false, false, false},
        {"found removed, still gone", false, true, false, false},
        {"found removed, there again", false, true, true, true},
        {"not made by the earlier run", false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the link a previous round laid, so that `thereNow` alone decides whether it
        // exists.
        removeLinks();
        const std::wstring link = shortcutPath(ShortcutPlace::desktop);
        ASSERT_EQ(link, desktopLink());
        if (c.thereNow)
        {
            makeTree(folderOf(link));
            ASSERT_TRUE(writeFile(link, "link"));
        }
        InstallRecord before;
        before.version = L"0.1.5";
        if (c.listedAsMade)
            before.shortcuts = {{sid, link}};
        if (c.listedAsRemoved)
            before.removedShortcuts = {{sid, link}};
        InstallRecorder recorder(directory.path(), {before, before, {}, {}}, false);
        EXPECT_EQ(recorder.wantsShortcut(link), c.wanted);
        // No link is created here. In the last row the file does not exist and the finished record
        // must still list it: what is reported as made is taken at its word.
        if (c.wanted)
            recorder.shortcutMade(link);
        const InstallRecord finished = rewritten(recorder);
        // The link must be on exactly one of the two lists. Being carried on as removed is what
        // keeps it unwanted in the next run too.
        EXPECT_EQ(shortcutsOf(finished.shortcuts).count(sid + L"|" + link), c.wanted ? 1u : 0u);
        EXPECT_EQ(shortcutsOf(finished.removedShortcuts).count(sid + L"|" + link), c.wanted ? 0u : 1u);
    }
}

// /NOICONS: the record says so, and what an earlier run made and is still
// there stays listed.
TEST_F(Recorder, WithoutShortcutsTheRecordSaysSoAndKeepsTheEarlierOnes)
{
    makeTree(folderOf(desktopLink()));
    ASSERT_TRUE(writeFile(desktopLink(), "link"));
    InstallRecord before;
    before.version = L"0.1.5";
    before.shortcuts = {{sid, desktopLink()}};
    // The final `true` asks for no shortcuts. The start menu link is neither reported nor in the
    // earlier record, so the desktop link is the only one expected.
    InstallRecorder recorder(directory.path(), {before, before, {}, {}}, true);
    const InstallRecord finished = rewritten(recorder);
    EXPECT_TRUE(finished.withoutShortcuts);
    EXPECT_EQ(shortcutsOf(finished.shortcuts), (std::set<std::wstring>{sid + L"|" + desktopLink()}));
}

// After a move, the earlier installation's removal gets its files and
// folders and nothing the new one took over (the shared values, keys and
// shortcuts, the per-user files); this directory's own earlier record
// does not count for it.
TEST_F(Recorder, WhatIsLeftToTheEarlierInstallationIsWhatTheNewRecordDoesNotList)
{
    InstallRecord elsewhere;
    elsewhere.version = L"0.1.5";
    elsewhere.folders = {L"0.1.5"};
    // Paths are relative to each installation's own directory. `pvlauncher.exe` is in the new
    // package too, but there it names another file, so it must stay on the list left to the
    // earlier installation.
    elsewhere.files = {{L"0.1.5\\version.txt", 5, 1}, {L"pvlauncher.exe", 8, 2}};
    elsewhere.values
        = {{L"HKLM", L"", productKeyPath, L"InstallPath"}, {L"HKCU", anotherUser, versionKeyPath, L"current"}};
    elsewhere.keys = {{L"HKLM", L"", productKeyPath}};
    elsewhere.shortcuts = {{sid, desktopLink()}};
    // The same user and path as the package's own per-user file but another CRC: taking it over
    // goes by the path, not by the content.
    elsewhere.userFiles = {{sid, userFile, 2, 3}};
    InstallRecorder::Earlier earlier;
    // Only `installed` is set, not `here`: the earlier installation lies in another directory,
    // which is what makes this a move.
    earlier.installed = elsewhere;
    InstallRecorder recorder(directory.path(), earlier, false);
    EXPECT_TRUE(recorder.knowsEarlierInstallation());
    // Called for its effect on the recorder: it brings in the package's entries, among them the
    // per-user file that must not be left to the earlier installation.
    atSwitch(recorder);
    writeRegistryRecords(directory.path());
    ASSERT_TRUE(SUCCEEDED(createShortcut(ShortcutPlace::desktop, directory.path())));
    recorder.shortcutMade(desktopLink());
    // Has to come before `leftToEarlier`, so that the registry values, keys and shortcut made
    // since the switch are in the new record that the earlier one is compared with.
    rewritten(recorder);

    const InstallRecord left = recorder.leftToEarlier();
    EXPECT_EQ(left.version, L"0.1.5");
    EXPECT_EQ(left.folders, elsewhere.folders);
    EXPECT_EQ(filesOf(left), filesOf(elsewhere));
    EXPECT_TRUE(left.values.empty()) << "InstallPath rewritten, the other user's value carried over";
    EXPECT_TRUE(left.keys.empty());
    EXPECT_TRUE(left.shortcuts.empty());
    EXPECT_TRUE(left.userFiles.empty());
    EXPECT_FALSE(InstallRecorder(directory.path(), {}, false).knowsEarlierInstallation());
}

}  // namespace
