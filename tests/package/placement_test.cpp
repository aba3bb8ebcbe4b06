// Putting an unpacked package in place: the switch's result and order, what
// it keeps aside, its undo after a failure at any step, what stops it before
// any change, its journal, and the task that reports it.
#include "package/installation_job.h"
#include "package/leftover_staging.h"
#include "package/placement.h"
#include "package/placement_task.h"
#include "package/staging_directory.h"
#include "platform/win32_api.h"
#include "tests/package/package_test_support.h"
#include "tests/support/file_shown_as_link.h"
#include "tests/support/files.h"
#include "tests/support/host_symlink.h"
#include "tests/support/redirected_folders.h"
#include "tests/support/recorded_events.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/security_fakes.h"
#include "tests/support/trees.h"
#include "tool/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

using package::hasUnfinishedSwitch;
using package::InstallationJob;
using package::InstallerEvent;
using package::journalPathOf;
using package::JournalRead;
using package::keptFolderOf;
using package::LastSwitched;
using package::PlacedEntry;
using package::Placement;
using package::PlacementJournal;
using package::placementTask;
using package::readJournal;
using package::recoverLeftoverStaging;
using package::removeEarlierStaging;
using package::StagingDirectory;
using package::unpackedFolderOf;
using package::writeJournal;
using tool::holdFolder;
using tool::holdForRemoval;
using tool::InstallRecord;

namespace
{

using namespace packagetest;
using namespace testsupport;
using Kind = PlacedEntry::Kind;

// The product name followed by 32 lowercase hex digits is the form that recovery accepts as a
// staging folder. The tests of leftovers rely on this folder being found by its name.
constexpr wchar_t stagingName[] = L"Install-Plovix-0123456789abcdef0123456789abcdef";
// These two are switched after the other files, in this order. Only the installation record comes
// later.
const LastSwitched productFiles{L"uninstall.exe", L"pvlauncher.exe"};

// The package as unpacked: a version folder, a folder that replaces one, a
// folder that replaces a file, a file that replaces one, a new file, the
// uninstaller and the launcher, the installation record written beside them,
// and the empty folder that stands for the user's AppData.
const Tree package = {
    {L"0.1.6", std::nullopt},
    {L"0.1.6\\version.txt", std::string("0.1.6\n")},
    {L"0.1.6\\cache", std::nullopt},
    {L"0.1.6\\x64", std::nullopt},
    {L"0.1.6\\x64\\a.dll", std::string("library 0.1.6")},
    {L"0.1.6\\locales", std::nullopt},
    {L"0.1.6\\locales\\说明.txt", std::string("说明")},
    {L"common", std::nullopt},
    {L"common\\shared.dat", std::string("shared 0.1.6")},
    {L"plugins", std::nullopt},
    {L"plugins\\p.dll", std::string("plugin 0.1.6")},
    {L"readme.txt", std::string("readme 0.1.6")},
    {L"notes.txt", std::string("new in 0.1.6")},
    {L"uninstall.exe", std::string("uninstaller 0.1.6")},
    {L"pvlauncher.exe", std::string("launcher 0.1.6")},
    {L"installation.record", std::string("record 0.1.6")},
    {L"AppData", std::nullopt},
};

// The installation it updates, with a file of the user's.
const Tree earlier = {
    {L"0.1.5", std::nullopt},
    {L"0.1.5\\version.txt", std::string("0.1.5\n")},
    {L"common", std::nullopt},
    {L"common\\shared.dat", std::string("shared 0.1.5")},
    {L"common\\data", std::nullopt},
    {L"common\\data\\old.dat", std::string("only in 0.1.5")},
    {L"plugins", std::string("a file where 0.1.6 has a folder")},
    {L"readme.txt", std::string("readme 0.1.5")},
    {L"uninstall.exe", std::string("uninstaller 0.1.5")},
    {L"pvlauncher.exe", std::string("launcher 0.1.5")},
    {L"installation.record", std::string("record 0.1.5")},
    {L"user.cfg", std::string("the user's")},
};

// The eight top-level names of `package` without AppData, which stays behind in the unpacked
// folder. Keep this in step with the tree above, since the expected counts of events and renames
// come from it.
const std::set<std::wstring> switchedNames
    = {L"0.1.6",     L"common",        L"plugins",        L"readme.txt",
       L"notes.txt", L"uninstall.exe", L"pvlauncher.exe", L"installation.record"};
// Names that are a file both before and after, so one rename can replace the old file. `notes.txt`
// is missing because nothing was there before, and `plugins` because a file gives way to a folder.
const std::set<std::wstring> inPlaceNames
    = {L"readme.txt", L"uninstall.exe", L"pvlauncher.exe", L"installation.record"};

// The package's tree below `name` (the entry itself too).
Tree entryOf(const Tree& tree, const std::wstring& name)
{
    // The backslash in the prefix keeps a name such as `0.1.60` out of the entry `0.1.6`. `rfind`
    // with position 0 compares only at the start of the path.
    Tree entry;
    for (const auto& [path, content] : tree)
        if (path == name || path.rfind(name + L"\\", 0) == 0)
            entry.emplace(path, content);
    return entry;
}

// The directory after a successful switch: the new package, the older version folder `0.1.5`
// beside it, and the user's file. `common\data\old.dat` is absent on purpose, because a folder is
// replaced whole and not merged.
Tree updated()
{
    Tree tree = package;
    tree.erase(L"AppData");
    for (const auto& [path, content] : entryOf(earlier, L"0.1.5"))
        tree.emplace(path, content);
    tree.emplace(L"user.cfg", std::string("the user's"));
    return tree;
}

// What the switch replaced, as it keeps it.
Tree replaced()
{
    // Six of the eight entries had something in their place. The version folder and `notes.txt`
    // are new, so nothing is kept for them.
    Tree tree;
    for (const std::wstring& name :
         {L"common", L"plugins", L"readme.txt", L"uninstall.exe", L"pvlauncher.exe", L"installation.record"})
        for (const auto& [path, content] : entryOf(earlier, name))
            tree.emplace(path, content);
    return tree;
}

// What the code under test asks of the system, recorded, and the faults a
// test injects into it. Fakes are WINAPI, as the x86 build calls them.
struct Move
{
    std::wstring from;
    std::wstring to;
    DWORD flags;
};

struct Reset
{
    std::wstring path;  // of the handle, as it was opened
    SE_OBJECT_TYPE type;
    SECURITY_INFORMATION what;
    // True when either an owner or a group was passed along. The reset is meant to change neither.
    bool ownerOrGroup;
    int aces;  // -1: a null DACL, which would grant everyone everything
    bool sacl;
};

struct Seam
{
    std::vector<Move> moves;
    std::vector<std::wstring> links;   // the new names made
    std::vector<std::wstring> copies;  // the copies' targets
    std::vector<Reset> resets;
    // `SetSecurityInfo` is given a handle and no path, so the name is noted when a file is opened
    // with WRITE_DAC. If the system reuses a handle value, the later such open overwrites the
    // earlier name.
    std::map<HANDLE, std::wstring> openedForDac;
    int flushes = 0;

    // 1-based; 0: none.
    int failingMove = 0;
    // Has an effect only together with a `failingMove` other than 0. With 4 it refuses renames 4,
    // 5, 6 and so on, which also takes the undo's renames away.
    bool movesFailFromThenOn = false;  // every move from failingMove on
    // Checked before `failingMove`, so the same number in both makes that rename throw and, with
    // `movesFailFromThenOn`, the later ones fail.
    int throwingMove = 0;
    int failingFlush = 0;
    int failingReset = 0;
    bool linksFail = false;
    bool copiesFail = false;
    // Refused with a sharing violation, this many times each: the delete
    // probe of `heldPath` and renames from `heldPath`.
    std::wstring heldPath;
    // Counted down by each refusal. At 0 the calls go through to the system again.
    int violations = 0;
};

// An error other than a sharing violation, because that one is tried again. A repeated rename
// would get the next number, pass the fault and hide the failure the test wants.
constexpr DWORD injected = ERROR_DISK_FULL;

BOOL failWith(DWORD error)
{
    ::SetLastError(error);
    return FALSE;
}

// Each attempt is recorded before any fault is applied, so a refused rename uses up a number too.
// The checks run in a fixed order: throw, fail, sharing violation, and at last the real rename.
BOOL recordedMove(Seam& seam, LPCWSTR from, LPCWSTR to, DWORD flags)
{
    // The system call allows a null target, but a string cannot be built from null, so it is
    // recorded as empty.
    seam.moves.push_back({from, to != nullptr ? to : L"", flags});
    const int n = static_cast<int>(seam.moves.size());
    if (n == seam.throwingMove)
        throw std::bad_alloc();
    // With `failingMove` at 4 only the fourth rename fails and the fifth goes through, which lets
    // an undo work. With `movesFailFromThenOn` the fifth and later ones fail as well.
    if (seam.failingMove != 0 && (n == seam.failingMove || (seam.movesFailFromThenOn && n > seam.failingMove)))
        return failWith(injected);
    if (!seam.heldPath.empty() && seam.heldPath == from && seam.violations > 0)
    {
        --seam.violations;
        return failWith(ERROR_SHARING_VIOLATION);
    }
    return ::MoveFileExW(from, to, flags);
}

// The new name comes first and the existing file second, the reverse of a rename or copy. What is
// recorded is therefore the link made in the kept folder.
BOOL recordedLink(Seam& seam, LPCWSTR name, LPCWSTR existing, LPSECURITY_ATTRIBUTES security)
{
    seam.links.push_back(name);
    if (seam.linksFail)
        return failWith(ERROR_INVALID_FUNCTION);  // as FAT answers
    return ::CreateHardLinkW(name, existing, security);
}

BOOL recordedCopy(Seam& seam, LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    seam.copies.push_back(to);
    if (seam.copiesFail)
        return failWith(injected);
    return ::CopyFileW(from, to, failIfExists);
}

BOOL recordedFlush(Seam& seam, HANDLE file)
{
    // The counter is raised before the comparison, so the first flush is number 1 and a
    // `failingFlush` of 0 never matches.
    if (++seam.flushes == seam.failingFlush)
        return failWith(ERROR_WRITE_FAULT);
    return ::FlushFileBuffers(file);
}

HANDLE recordedCreateFile(Seam& seam, LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // Only an open that asks for DELETE is refused, which is how the check before the switch
    // probes a file. Opening the same path for other access still works.
    if (!seam.heldPath.empty() && seam.heldPath == name && (access & DELETE) != 0 && seam.violations > 0)
    {
        --seam.violations;
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && (access & WRITE_DAC) != 0)
        seam.openedForDac[file] = name;
    return file;
}

DWORD recordedReset(Seam& seam, HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group,
                    PACL dacl, PACL sacl)
{
    // A handle that was not opened through the fake with WRITE_DAC gets an empty path here, which
    // then fails the comparison with the entry's target.
    seam.resets.push_back({seam.openedForDac[handle], type, what, owner != nullptr || group != nullptr,
                           dacl != nullptr ? static_cast<int>(dacl->AceCount) : -1, sacl != nullptr});
    // The list already contains this call, so the first reset is number 1. The error is returned
    // directly, because this function reports by its result and not through the last error.
    if (static_cast<int>(seam.resets.size()) == seam.failingReset)
        return ERROR_ACCESS_DENIED;
    return ::SetSecurityInfo(handle, type, what, owner, group, dacl, sacl);
}

// The seam's moves, file opens and access resets, recorded into `seam`.
struct RecordedSeam
{
    // A reference, so a test may assign a fresh `Seam` to the fixture's member between rounds and
    // the fakes go on with the new state.
    Seam& seam;
    const ScopedFake<&platform::Win32Api::MoveFileExW> move{
        [this](LPCWSTR from, LPCWSTR to, DWORD flags) { return recordedMove(seam, from, to, flags); }};
    const ScopedFake<&platform::Win32Api::CreateFileW> createFile{
        [this](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
               HANDLE templateFile) {
            return recordedCreateFile(seam, name, access, share, security, disposition, flags, templateFile);
        }};
    const ScopedFake<&platform::Win32Api::SetSecurityInfo> reset{
        [this](HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl,
               PACL sacl) { return recordedReset(seam, handle, type, what, owner, group, dacl, sacl); }};
};

// A clock that moves 100 ms a pause at least, whatever the machine does.
struct FakeClock
{
    ULONGLONG& fakeTicks;
    // Time stands still except in `Sleep`. The ticks at the end therefore measure how long the
    // code chose to wait, not how long the test took.
    const ScopedFake<&platform::Win32Api::GetTickCount64> clock{[this] { return fakeTicks; }};
    // Adds at least 100 ms even for a shorter pause, so a loop that ends by the clock does end. A
    // million refusals then cost about twenty tries rather than real seconds.
    const ScopedFake<&platform::Win32Api::Sleep> pause{
        [this](DWORD milliseconds) { fakeTicks += milliseconds < 100 ? 100 : milliseconds; }};
};

// Every entry switched as the placement task does it; the first error.
DWORD placeAll(Placement& placement)
{
    // Nothing is undone here: on an error the caller gets the placement as it stands and decides
    // whether to undo it or to leave it as a killed run would.
    if (const DWORD prepared = placement.prepare(); prepared != ERROR_SUCCESS)
        return prepared;
    for (std::uint32_t n = 0; n < placement.entryCount(); ++n)
        if (const DWORD error = placement.switchNext(); error != ERROR_SUCCESS)
            return error;
    // `finish` tells only success or failure, so this helper supplies an error code of its own.
    // Tests should not take that code for the system's answer.
    return placement.finish() ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

// An installation directory with the earlier installation, and a staging
// folder in it with the package unpacked; every fake in place, faking
// nothing until a test asks.
class PlacementTest : public testing::Test
{
protected:
    void SetUp() override { lay(); }

    // Brings the directory and the seam back to the starting state, so one test can run many
    // cases. Only top-level names are removed, since each takes its contents along, and that
    // includes the staging folder of the round before. The seam is cleared at the end, so counting
    // starts at zero when the case begins.
    void lay()
    {
        for (const auto& [path, content] : readTree(directory.path()))
            if (path.find(L'\\') == std::wstring::npos)
                removeTree(directory.file(path));
        writeTree(directory.path(), earlier);
        makeTree(unpacked);
        writeTree(unpacked, package);
        seam = Seam();
        fakeTicks = 0;
    }

    // Builds a new object on the same folders each time. `resetsAccess` stands for a staging
    // folder made for administrators alone, whose entries must take the directory's permissions
    // after the rename.
    Placement placement(bool resetsAccess = false) const
    {
        return Placement(directory.path(), staging, L"0.1.6", productFiles, resetsAccess);
    }

    std::wstring target(const std::wstring& name) const { return directory.file(name); }

    // The names renamed out of unpacked\, in order.
    std::vector<std::wstring> switchOrder() const
    {
        // Renames aside start in the directory and the journal's starts in the staging folder, so
        // the prefix leaves just the entries going in. A refused attempt is recorded as well and
        // would appear here again.
        std::vector<std::wstring> names;
        for (const Move& move : seam.moves)
            if (move.from.rfind(unpacked + L"\\", 0) == 0)
                names.push_back(move.from.substr(unpacked.size() + 1));
        return names;
    }

    // The order of these members matters: the paths are derived from `directory`, the fakes write
    // into `seam`, and members are destroyed in reverse, so the fakes go before what they refer
    // to.
    ScratchFolder directory;
    const std::wstring staging = directory.file(stagingName);
    const std::wstring unpacked = unpackedFolderOf(staging);
    const std::wstring kept = keptFolderOf(staging);
    platform::ScopedWin32Override override;
    Seam seam;
    ULONGLONG fakeTicks = 0;
    const RecordedSeam recorded{seam};
    const ScopedFake<&platform::Win32Api::CreateHardLinkW> link{
        [this](LPCWSTR name, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
            return recordedLink(seam, name, existing, security);
        }};
    const ScopedFake<&platform::Win32Api::CopyFileW> copy{
        [this](LPCWSTR from, LPCWSTR to, BOOL failIfExists) { return recordedCopy(seam, from, to, failIfExists); }};
    const ScopedFake<&platform::Win32Api::FlushFileBuffers> flush{
        [this](HANDLE file) { return recordedFlush(seam, file); }};
};

// Walks one clean switch step by step: prepare, one `switchNext` an entry, finish. Then it checks
// the resulting trees, the order and flags of the recorded renames, the links kept, and the
// journal that a later run would read.
TEST_F(PlacementTest, SwitchesTheVersionFolderFirstAndTheLauncherLastEachEntryByOneRenameFromUnpacked)
{
    Placement placing = placement();
    ASSERT_EQ(placing.prepare(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(placing.entryCount(), switchedNames.size()) << "the AppData placeholder is no entry";
    // The one rename so far is the journal's own, from the file it is written to beside its final
    // name. The journal must be there before the first entry moves, or a killed run could not be
    // put back.
    EXPECT_TRUE(seam.moves.size() == 1 && seam.moves[0].to == journalPathOf(staging))
        << "prepare changes nothing in the directory";
    EXPECT_EQ(installedTree(directory.path()), earlier);
    for (std::uint32_t n = 0; n < placing.entryCount(); ++n)
        ASSERT_EQ(placing.switchNext(), static_cast<DWORD>(ERROR_SUCCESS));
    // Asking once more after the last entry gives this distinct error, not success, so a caller's
    // loop cannot run past the end unnoticed.
    EXPECT_EQ(placing.switchNext(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    ASSERT_TRUE(placing.finish());

    EXPECT_EQ(installedTree(directory.path()), updated());
    EXPECT_EQ(readTree(kept), replaced());
    // Eight entries were renamed out, so the placeholder for the user's AppData is all that
    // remains.
    EXPECT_EQ(readTree(unpacked), (Tree{{L"AppData", std::nullopt}}));

    const std::vector<std::wstring> order = switchOrder();
    ASSERT_EQ(std::set<std::wstring>(order.begin(), order.end()), switchedNames);
    ASSERT_EQ(order.size(), switchedNames.size()) << "each entry renamed once";
    EXPECT_EQ(order.front(), L"0.1.6");
    EXPECT_EQ(order[order.size() - 3], L"uninstall.exe");
    EXPECT_EQ(order[order.size() - 2], L"pvlauncher.exe");
    EXPECT_EQ(order.back(), L"installation.record") << "the record describes what is in once it is in";
    // Finds the first file in the order. If all names from there on are files too, no folder can
    // have come after a file.
    const auto firstFile = std::find_if(order.begin(), order.end(),
                                        [&](const std::wstring& name) { return package.at(name).has_value(); });
    EXPECT_TRUE(std::all_of(firstFile, order.end(), [&](const std::wstring& name) {
        return package.at(name).has_value();
    })) << "every folder before every file";

    for (size_t n = 0; n < seam.moves.size(); ++n)
    {
        const Move& move = seam.moves[n];
        if (move.from.rfind(unpacked + L"\\", 0) != 0)
            continue;
        const std::wstring name = move.from.substr(unpacked.size() + 1);
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(move.to, target(name));
        const bool inPlace = inPlaceNames.count(name) != 0;
        // Without the replace flag a rename fails when the target exists. A folder or a new file
        // therefore cannot overwrite something that turned up in its place since the check.
        EXPECT_EQ(move.flags, static_cast<DWORD>(inPlace ? MOVEFILE_REPLACE_EXISTING : 0))
            << "only a file renamed over a file may replace";
        // These two replace something that one rename cannot replace: `common` a folder, and
        // `plugins` a file that becomes a folder. Both take two renames, the old one aside and the
        // new one in.
        if (name == L"common" || name == L"plugins")
        {
            ASSERT_GT(n, 0u);
            EXPECT_EQ(seam.moves[n - 1].from, target(name)) << "moved aside right before";
            EXPECT_EQ(seam.moves[n - 1].to, kept + L"\\" + name);
        }
    }
    // Built in the order of the switch, so the comparison shows not only which files were linked
    // but also when, relative to each other.
    std::vector<std::wstring> expectedLinks;
    for (const std::wstring& name : order)
        if (inPlaceNames.count(name) != 0)
            expectedLinks.push_back(kept + L"\\" + name);
    EXPECT_EQ(seam.links, expectedLinks) << "each replaced file kept as a link made before";
    EXPECT_TRUE(seam.copies.empty());

    PlacementJournal journal;
    ASSERT_EQ(readJournal(staging, journal), JournalRead::read);
    EXPECT_TRUE(journal.switched);
    ASSERT_EQ(journal.entries.size(), order.size());
    for (size_t n = 0; n < order.size(); ++n)
    {
        const PlacedEntry& entry = journal.entries[n];
        EXPECT_EQ(entry.name, order[n]);
        EXPECT_EQ(entry.kind, package.at(order[n]) ? Kind::file : Kind::folder);
        const auto before = earlier.find(order[n]);
        // Four outcomes are covered: `notes.txt` and `0.1.6` replaced nothing, `common` a folder,
        // `plugins` a file although it is now a folder, and `readme.txt` a file by a file.
        EXPECT_EQ(entry.replaced, before == earlier.end() ? Kind::none : before->second ? Kind::file : Kind::folder);
    }
}

TEST_F(PlacementTest, KeepsACopyOfWhatItReplacesWhereTheVolumeHasNoHardLinks)
{
    // Refusing links forces the second way of keeping a replaced file. The result must be the same
    // tree in the kept folder, just made with four copies.
    seam.linksFail = true;
    Placement placing = placement();
    ASSERT_EQ(placeAll(placing), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(installedTree(directory.path()), updated());
    EXPECT_EQ(readTree(kept), replaced());
    EXPECT_EQ(std::set<std::wstring>(seam.copies.begin(), seam.copies.end()),
              (std::set<std::wstring>{kept + L"\\readme.txt", kept + L"\\uninstall.exe", kept + L"\\pvlauncher.exe",
                                      kept + L"\\installation.record"}));
}

TEST_F(PlacementTest, AFailureAtAnyStepIsPutBackByteForByte)
{
    Placement clean = placement();
    ASSERT_EQ(placeAll(clean), static_cast<DWORD>(ERROR_SUCCESS));
    // A clean run supplies the number of renames, and each of them then becomes a failure case.
    // The list of cases thereby follows the code if the number of steps changes.
    const int moves = static_cast<int>(seam.moves.size());
    // The twelve are the journal, `0.1.6`, `common` aside and in, `plugins` aside and in, the five
    // files, and the journal once more.
    ASSERT_EQ(moves, 12) << "two journal writes, a rename for each entry and one for each replaced folder";

    // In each field 0 or false means that this fault is not injected, so a case normally sets just
    // one of them.
    struct Case
    {
        std::string what;
        int failingMove;
        bool linkAndCopyFail;
        int failingFlush;
        int failingReset;  // with a staging folder for administrators alone
    };
    std::vector<Case> cases;
    for (int n = 1; n <= moves; ++n)
        cases.push_back({"rename " + std::to_string(n) + " of " + std::to_string(moves), n, false, 0, 0});
    cases.push_back({"keeping the first replaced file: hard link and copy", 0, true, 0, 0});
    // The journal is written twice and flushed each time: flush 1 belongs to the version that
    // announces the switch, flush 2 to the one that declares it finished.
    cases.push_back({"the journal's flush before the switch", 0, false, 1, 0});
    cases.push_back({"the journal's flush once everything is in", 0, false, 2, 0});
    cases.push_back({"the access reset of the version folder", 0, false, 0, 1});
    cases.push_back({"the access reset of the fourth entry", 0, false, 0, 4});
    // Resets are counted by entry and not by rename. The launcher is the seventh of eight entries,
    // and the record after it gets no reset, so 7 is the last number that can fail.
    cases.push_back({"the access reset of the launcher", 0, false, 0, 7});
    // Rename 12 is the journal's second one, so the record's is number 11, the last that changes
    // the directory itself.
    cases.push_back({"the record's rename, the last", moves - 1, false, 0, 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        lay();
        // Only this one number fails. The undo's renames get higher numbers and go through, so the
        // test sees whether the undo is right and not whether it can run.
        seam.failingMove = c.failingMove;
        seam.linksFail = seam.copiesFail = c.linkAndCopyFail;
        seam.failingFlush = c.failingFlush;
        seam.failingReset = c.failingReset;
        // Resets are requested only in the cases that make one fail, because without them
        // `failingReset` would never be reached.
        Placement placing = placement(c.failingReset != 0);
        EXPECT_NE(placeAll(placing), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(placing.failedPath().empty());
        // Called even when `prepare` was what failed. The undo must then succeed with nothing to
        // put back.
        EXPECT_TRUE(placing.undo());
        EXPECT_EQ(installedTree(directory.path()), earlier);
        EXPECT_FALSE(hasUnfinishedSwitch(staging)) << "put back, yet left for a later run to finish";
    }
}

// A real holder, as another program holds a file: deep in a folder the
// package replaces, or a top-level file it replaces.
TEST_F(PlacementTest, AFileHeldOpenWithoutDeleteSharingStopsItBeforeAnyChange)
{
    // With the fake clock the two seconds of retrying pass without real waiting, although the file
    // is held by a real process.
    const FakeClock clock{fakeTicks};
    for (const wchar_t* held : {L"common\\data\\old.dat", L"uninstall.exe"})
        for (const bool shareDelete : {false, true})
        {
            SCOPED_TRACE(testing::PrintToString(std::wstring(held)) + (shareDelete ? ", shared for deleting" : ""));
            lay();
            // Lives for one round. Its destructor makes the other process let go before the next
            // `lay` has to remove the held file.
            FileHolder holder(target(held), shareDelete);
            ASSERT_TRUE(holder.holding());
            Placement placing = placement();
            if (shareDelete)
            {
                // Sharing for deletion is enough for the check to pass. The switch itself is not
                // tried here.
                EXPECT_EQ(placing.prepare(), static_cast<DWORD>(ERROR_SUCCESS));
                continue;
            }
            EXPECT_EQ(placing.prepare(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            // The path named is the held file itself, even deep in a replaced folder, so that it
            // can be shown to the user rather than just `common`.
            EXPECT_EQ(placing.failedPath(), target(held));
            EXPECT_GE(fakeTicks, 2000u) << "tried again first";
            EXPECT_EQ(installedTree(directory.path()), earlier);
            PlacementJournal journal;
            // No journal and no kept folder: the refusal comes before `prepare` writes anything
            // that a later run would have to deal with.
            EXPECT_EQ(readJournal(staging, journal), JournalRead::missing);
            EXPECT_FALSE(pathExists(kept));
        }
}

// A virus scanner holds a file for a moment: checking and renaming wait for
// it, up to 2 s.
TEST_F(PlacementTest, ASharingViolationIsTriedAgainForTwoSeconds)
{
    const FakeClock clock{fakeTicks};
    struct Case
    {
        const char* what;
        bool inTheRename;  // else in the check before
        int violations;
        bool places;
    };
    // Three refusals are over after a few pauses of 100 ms, well inside the limit. A million
    // cannot be used up in two seconds and so stands for a file that is never released.
    const Case cases[] = {
        {"check, held briefly", false, 3, true},
        {"check, held for good", false, 1000000, false},
        {"rename, held briefly", true, 3, true},
        {"rename, held for good", true, 1000000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        lay();
        // The two cases hit different places: the rename of the unpacked launcher, when the
        // earlier entries are already in, or the delete probe of the installed uninstaller, before
        // anything has moved.
        seam.heldPath = c.inTheRename ? unpacked + L"\\pvlauncher.exe" : target(L"uninstall.exe");
        seam.violations = c.violations;
        Placement placing = placement();
        const DWORD result = placeAll(placing);
        if (c.places)
        {
            EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
            // All three refusals were met, so the success came from trying again and not from a
            // call that never touched the held path.
            EXPECT_EQ(seam.violations, 0);
            EXPECT_EQ(installedTree(directory.path()), updated());
            continue;
        }
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_GE(fakeTicks, 2000u) << "given up before 2 s";
        // The limit is 2000 ms and a pause adds 100 ms, so one pause beyond the limit is tolerated
        // and no more.
        EXPECT_LE(fakeTicks, 2100u) << "went on after 2 s";
        // For the rename this puts back the six entries switched before the launcher. For the
        // check there is nothing to undo, and it must still succeed.
        EXPECT_TRUE(placing.undo());
        EXPECT_EQ(installedTree(directory.path()), earlier);
    }
}

// Host links stand in for the junctions someone could have planted; a link
// at either side could send the renames, or the undo, elsewhere.
TEST_F(PlacementTest, ALinkOnEitherSideIsRefusedBeforeAnyChange)
{
    // A folder outside the installation for the links to point at. Its content afterwards shows
    // whether something was renamed or deleted through a link.
    ScratchFolder canary;
    ASSERT_TRUE(writeFile(canary.file(L"victim.dll"), "not the installer's"));
    struct Case
    {
        const char* what;
        bool inTheDirectory;  // else among the unpacked entries
        const wchar_t* name;
        bool marked;  // a file shown as a link through the seam
    };
    const Case cases[] = {
        {"a folder of the directory", true, L"common", false},
        {"an unpacked folder", false, L"plugins", false},
        {"a file of the directory", true, L"readme.txt", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        lay();
        const std::wstring side = c.inTheDirectory ? directory.path() : unpacked;
        std::unique_ptr<HostSymlink> link;
        std::optional<FileShownAsLink> markedLink;
        // A file is merely shown as a link through the seam and stays in place. The folders are
        // really replaced by links, so they have to be removed first.
        if (c.marked)
        {
            markedLink.emplace(side + L"\\" + c.name);
        }
        else
        {
            removeTree(side + L"\\" + c.name);
            // A relative link is resolved from the folder that holds it. From the directory one
            // step up reaches the scratch folder beside it; from `unpacked`, which lies two levels
            // further down, it takes three.
            const std::wstring up = c.inTheDirectory ? L"../" : L"../../../";
            link = std::make_unique<HostSymlink>(side, c.name,
                                                 up + canary.path().substr(canary.path().rfind(L'\\') + 1));
            ASSERT_TRUE(link->made());
        }
        // Taken after the link is in place, since the link is part of the state that the refusal
        // must leave alone.
        const Tree before = installedTree(directory.path());
        Placement placing = placement();
        EXPECT_EQ(placing.prepare(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
        // The path reported is the one in the directory, even when the link was found among the
        // unpacked entries.
        EXPECT_EQ(placing.failedPath(), target(c.name));
        EXPECT_EQ(installedTree(directory.path()), before);
        EXPECT_EQ(readTree(canary.path()), (Tree{{L"victim.dll", std::string("not the installer's")}}));
    }
}

TEST_F(PlacementTest, AReinstallOfTheSameVersionReplacesItsFolderAsAWhole)
{
    // Added to the earlier installation, so `0.1.6` exists before the switch, with one file
    // changed and one that the package does not have.
    writeTree(directory.path(),
              {{L"0.1.6\\version.txt", std::string("0.1.6 as installed before\n")},
               {L"0.1.6\\stale.dll", std::string("not in the package")}});
    Placement placing = placement();
    ASSERT_EQ(placeAll(placing), static_cast<DWORD>(ERROR_SUCCESS));
    // The expected tree has no `stale.dll`. Merging the new folder into the old one would leave it
    // there and fail this comparison.
    EXPECT_EQ(installedTree(directory.path()), updated());
    EXPECT_EQ(readFile(kept + L"\\0.1.6\\stale.dll"), "not in the package");
    // The moves are read by index below, so their number is asserted first. Number 0 is the
    // journal, which puts the renames of the version folder at 1 and 2.
    ASSERT_GE(seam.moves.size(), 3u);
    EXPECT_EQ(seam.moves[1].from, target(L"0.1.6")) << "the installed one renamed aside first";
    EXPECT_EQ(seam.moves[2].from, unpacked + L"\\0.1.6");
}

// Wine keeps no ACLs, so what the reset asks of the system is checked here.
// A staging folder for administrators alone: each entry switched in gets
// an empty DACL that is not protected, through a handle of its own name,
// right after its rename, so that it takes what the directory passes on.
// One made with what the directory passes on: no reset at all, and so none
// for any file (the seam's proof that nothing resets file by file).
TEST_F(PlacementTest, EachEntryTakesTheDirectorysPermissionsByOneResetOnlyWhenStagingWasProtected)
{
    for (const bool resetsAccess : {true, false})
    {
        SCOPED_TRACE(resetsAccess ? "protected staging folder" : "inheriting staging folder");
        lay();
        Placement placing = placement(resetsAccess);
        ASSERT_EQ(placeAll(placing), static_cast<DWORD>(ERROR_SUCCESS));
        if (!resetsAccess)
        {
            EXPECT_TRUE(seam.resets.empty());
            // Not even a handle that could change permissions was opened, so nothing was attempted
            // and then skipped.
            EXPECT_TRUE(seam.openedForDac.empty());
            continue;
        }
        // The record keeps the descriptor it was made with.
        std::vector<std::wstring> order = switchOrder();
        ASSERT_EQ(order.back(), L"installation.record");
        // The record is the last entry and gets no reset, so it is taken off. The remaining seven
        // names then pair up with the seven resets by position.
        order.pop_back();
        ASSERT_EQ(seam.resets.size(), order.size());
        for (size_t n = 0; n < order.size(); ++n)
        {
            const Reset& reset = seam.resets[n];
            SCOPED_TRACE(testing::PrintToString(order[n]));
            EXPECT_EQ(reset.path, target(order[n]));
            EXPECT_EQ(reset.type, SE_FILE_OBJECT);
            EXPECT_EQ(
                reset.what,
                static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION));
            EXPECT_FALSE(reset.ownerOrGroup);
            // An empty list has a count of 0. A null list would show as -1 and grant access to
            // everyone, so the two must not be confused.
            EXPECT_EQ(reset.aces, 0);
            EXPECT_FALSE(reset.sacl);
        }
    }
}

TEST_F(PlacementTest, AMissingUnpackedFolderFailsAtOnce)
{
    removeTree(unpacked);
    Placement placing = placement();
    EXPECT_NE(placing.prepare(), static_cast<DWORD>(ERROR_SUCCESS));
    // With no entry to blame, the error names the unpacked folder itself.
    EXPECT_EQ(placing.failedPath(), unpacked);
    EXPECT_EQ(installedTree(directory.path()), earlier);
}

// The journal: what a later run reads back is what was written, and
// anything else is refused as unreadable, never half used.
// A later run takes a folder of that kind in the directory for a killed
// run's leftover, and deletes it.
TEST_F(PlacementTest, AnEntryNamedAsAStagingFolderIsRefusedBeforeAnyChange)
{
    // The product's name and 32 lowercase hex digits, but other digits than the fixture's own
    // staging folder. The refusal therefore rests on the form of the name and not on a clash with
    // the current run.
    const std::wstring named = L"Install-Plovix-fedcba9876543210fedcba9876543210";
    makeTree(unpacked + L"\\" + named);
    ASSERT_TRUE(writeFile(unpacked + L"\\" + named + L"\\data.txt", "data"));
    const Tree before = installedTree(directory.path());
    Placement placing = placement();
    EXPECT_EQ(placing.prepare(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_EQ(placing.failedPath(), target(named));
    EXPECT_EQ(installedTree(directory.path()), before);
}

// Here the staging folder is a bare scratch folder without package or seam, because reading and
// writing a journal needs nothing else.
class Journal : public testing::Test
{
protected:
    ScratchFolder staging;
    platform::ScopedWin32Override override;
};

TEST_F(Journal, ReadsBackWhatWasWritten)
{
    // Covers both states without entries, each kind of replacement, a name with a space and one
    // outside ASCII. The space matters because spaces also separate the fields of a line, so the
    // name has to be the whole rest of it.
    const PlacementJournal journals[] = {
        {false, {}},
        {true, {}},
        {false,
         {{L"0.1.6", Kind::folder, Kind::none},
          {L"common", Kind::folder, Kind::folder},
          {L"plug ins", Kind::folder, Kind::file},
          {L"说明.txt", Kind::file, Kind::folder},
          {L"pvlauncher.exe", Kind::file, Kind::file}}},
    };
    for (const PlacementJournal& written : journals)
    {
        SCOPED_TRACE(written.entries.size());
        ASSERT_TRUE(writeJournal(staging.path(), written));
        // Filled beforehand with the opposite state and a stale entry. A read that appended to the
        // list or left the flag alone would be caught.
        PlacementJournal read{!written.switched, {{L"stale", Kind::file, Kind::file}}};
        ASSERT_EQ(readJournal(staging.path(), read), JournalRead::read);
        EXPECT_EQ(read.switched, written.switched);
        ASSERT_EQ(read.entries.size(), written.entries.size());
        for (size_t n = 0; n < read.entries.size(); ++n)
        {
            EXPECT_EQ(read.entries[n].name, written.entries[n].name);
            EXPECT_EQ(read.entries[n].kind, written.entries[n].kind);
            EXPECT_EQ(read.entries[n].replaced, written.entries[n].replaced);
        }
    }
    EXPECT_FALSE(pathExists(journalPathOf(staging.path()) + L".new")) << "written beside, then renamed";
}

TEST_F(Journal, RefusesAnythingButAWholeJournal)
{
    const std::string heading = "placement journal 1\n";
    // The heading and state are correct, and over a million empty lines follow, so the text is far
    // beyond the size that the reader takes.
    const std::string big = heading + "switching\n" + std::string(1 << 20, '\n');
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no heading", "switching\nfile none a.txt\n"},
        {"another journal version", "Plovix placement journal 2\nswitching\n"},
        {"no state", heading},
        {"an unknown state", heading + "switch\n"},
        {"Windows line ends", "placement journal 1\r\nswitching\r\n"},
        {"a last line cut short", heading + "switching\nfile none a.t"},
        {"an unknown kind", heading + "switching\nlink none a.txt\n"},
        {"an entry of no kind", heading + "switching\nnone file a.txt\n"},
        {"an unknown replaced kind", heading + "switching\nfile link a.txt\n"},
        {"no name", heading + "switching\nfile none\n"},
        {"an empty name", heading + "switching\nfile none \n"},
        {"a path for a name", heading + "switching\nfile none 0.1.6\\a.dll\n"},
        {"a slashed name", heading + "switching\nfile none ../a.dll\n"},
        {"the parent folder", heading + "switching\nfolder folder ..\n"},
        {"a drive", heading + "switching\nfolder folder C:\n"},
        {"larger than any journal", big},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(journalPathOf(staging.path()), c.text));
        // Starts with recognizable content, so that a reader which filled in part of a bad journal
        // before giving up would show.
        PlacementJournal journal{true, {{L"untouched", Kind::file, Kind::none}}};
        EXPECT_EQ(readJournal(staging.path(), journal), JournalRead::unreadable);
        EXPECT_TRUE(journal.switched && journal.entries.size() == 1) << "filled only when read";
    }
    // Missing and unreadable must stay apart: without a journal nothing was switched and the
    // folder may go, while an unreadable one may stand for replaced files still kept there.
    ASSERT_TRUE(::DeleteFileW(journalPathOf(staging.path()).c_str()));
    PlacementJournal journal;
    EXPECT_EQ(readJournal(staging.path(), journal), JournalRead::missing);
    EXPECT_EQ(readJournal(staging.file(L"no such folder"), journal), JournalRead::missing);
}

BOOL WINAPI failingMove(LPCWSTR, LPCWSTR, DWORD)
{
    return failWith(injected);
}

BOOL WINAPI failingFlush(HANDLE)
{
    return failWith(ERROR_WRITE_FAULT);
}

// What the exit must leave for a later run rather than remove.
TEST_F(Journal, TellsASwitchThatDidNotFinish)
{
    EXPECT_FALSE(hasUnfinishedSwitch(staging.path())) << "no journal: nothing was switched";
    ASSERT_TRUE(writeJournal(staging.path(), {false, {{L"0.1.6", Kind::folder, Kind::none}}}));
    EXPECT_TRUE(hasUnfinishedSwitch(staging.path()));
    // The entries are the same as before and only the state differs, so the answer depends on the
    // state and not on whether entries are listed.
    ASSERT_TRUE(writeJournal(staging.path(), {true, {{L"0.1.6", Kind::folder, Kind::none}}}));
    EXPECT_FALSE(hasUnfinishedSwitch(staging.path()));
    ASSERT_TRUE(writeFile(journalPathOf(staging.path()), "not a journal"));
    EXPECT_TRUE(hasUnfinishedSwitch(staging.path())) << "a journal that cannot be read may hold what was replaced";
}

TEST_F(Journal, AWriteThatFailsLeavesTheEarlierJournalWhole)
{
    const PlacementJournal first{false, {{L"0.1.6", Kind::folder, Kind::none}}};
    ASSERT_TRUE(writeJournal(staging.path(), first));
    // The raw bytes are kept and compared, which is stricter than reading the journal back: the
    // earlier file must not have been touched at all.
    const std::string written = readFile(journalPathOf(staging.path()));
    for (const bool renameFails : {true, false})
    {
        SCOPED_TRACE(renameFails ? "its rename fails" : "its flush fails");
        // Renewed in each round, so the fault of the first round does not reach into the second
        // and each step fails on its own.
        platform::ScopedWin32Override fault;
        if (renameFails)
            platform::win32().MoveFileExW = &failingMove;
        else
            platform::win32().FlushFileBuffers = &failingFlush;
        // Flush and rename both come before the old journal is replaced. A failure in either
        // leaves the earlier one, still marked as switching, for a later run.
        EXPECT_FALSE(writeJournal(staging.path(), {true, first.entries}));
        EXPECT_EQ(readFile(journalPathOf(staging.path())), written);
    }
}

// The task on the worker, with a real staging folder made in the directory.
class PlacementTaskTest : public testing::Test
{
protected:
    void SetUp() override { writeTree(directory.path(), earlier); }

    // Makes the staging folder with the package unpacked in it.
    std::wstring unpack()
    {
        const std::wstring path = staging.make(directory.path(), L"Plovix");
        // With no staging folder the path is empty, and building the unpacked folder from it would
        // lead outside the scratch folder. The tests assert on the returned path.
        if (!path.empty())
        {
            makeTree(unpackedFolderOf(path));
            writeTree(unpackedFolderOf(path), package);
        }
        return path;
    }

    // Runs the task on the calling thread, so the events and folders are complete when this
    // returns and no waiting is needed.
    void run()
    {
        const InstallationJob job{L"Plovix",
                                  L"0.1.6",
                                  directory.path(),
                                  staging,
                                  recorder,
                                  [this] {
                                      // Looks at the disk at the very moment the finishing steps
                                      // run. Afterwards it could no longer be told whether the
                                      // staging folder went before or after them.
                                      finishedWithStaging = pathExists(stagingPath);
                                      // The last event so far shows whether completion was already
                                      // announced. It must not be, since the finishing steps
                                      // belong to the installation.
                                      finishedBeforeComplete
                                          = recorder.events().back().event != InstallerEvent::InstallComplete;
                                      ++finishingRuns;
                                  },
                                  {},
                                  productFiles};
        placementTask(job);
    }

    ScratchFolder directory;
    platform::ScopedWin32Override override;
    Seam seam;
    const RecordedSeam recorded{seam};
    StagingDirectory staging;
    // Remembered separately because the staging directory's own path becomes empty once the folder
    // is removed or let go.
    std::wstring stagingPath;
    EventRecorder recorder;
    int finishingRuns = 0;
    // Starts as true, the wrong answer, so the test cannot pass when the finishing steps never
    // ran.
    bool finishedWithStaging = true;
    bool finishedBeforeComplete = false;
};

TEST_F(PlacementTaskTest, ReportsEachSwitchedEntryThenRemovesTheStagingFolderAndRunsTheFinishingSteps)
{
    stagingPath = unpack();
    ASSERT_NE(stagingPath, L"");
    run();
    const auto count = static_cast<std::uint32_t>(switchedNames.size());
    EXPECT_EQ(recorder.events(), copySequence(count, count, InstallerEvent::InstallComplete));
    EXPECT_EQ(installedTree(directory.path()), updated());
    EXPECT_FALSE(pathExists(stagingPath));
    EXPECT_EQ(staging.path(), L"");
    EXPECT_EQ(finishingRuns, 1);
    EXPECT_FALSE(finishedWithStaging) << "the staging folder goes before the finishing steps";
    EXPECT_TRUE(finishedBeforeComplete);
}

// Shows the directory as one that hands ordinary users write access down to new files and folders,
// next to full access for the system and administrators. A staging folder that inherited this
// could be changed by any user, so it is made protected instead.
DWORD WINAPI passingWritingOn(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL* dacl, PACL*,
                              PSECURITY_DESCRIPTOR* descriptor)
{
    return descriptorFromSddl(L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FW;;;BU)", descriptor, dacl)
        ? ERROR_SUCCESS
        : ::GetLastError();
}

// The task asks for the resets exactly when its staging folder was made for
// administrators alone; under Wine, whose one user is trusted, it takes
// what the directory passes on unless shown otherwise.
TEST_F(PlacementTaskTest, ResetsEachEntrysAccessOnlyOutOfAProtectedStagingFolder)
{
    for (const bool protectedStaging : {false, true})
    {
        SCOPED_TRACE(protectedStaging ? "protected" : "inheriting");
        ScratchFolder fresh;
        // The same seam serves both rounds, so it is cleared to keep the first round's resets out
        // of the second one's count.
        seam = Seam();
        writeTree(fresh.path(), earlier);
        platform::ScopedWin32Override shown;
        if (protectedStaging)
            platform::win32().GetSecurityInfo = &passingWritingOn;
        StagingDirectory own;
        const std::wstring path = own.make(fresh.path(), L"Plovix");
        ASSERT_NE(path, L"");
        // Checks the premise before the result: without this the counts below could be right for a
        // folder of the wrong sort.
        ASSERT_EQ(own.inheritsAccess(), !protectedStaging);
        makeTree(unpackedFolderOf(path));
        writeTree(unpackedFolderOf(path), package);
        const InstallationJob job{L"Plovix", L"0.1.6", fresh.path(), own, recorder, {}, {}, productFiles};
        placementTask(job);
        EXPECT_EQ(recorder.events().back(), started(InstallerEvent::InstallComplete));
        // Eight entries less the record give seven resets for the protected folder, and none for
        // the one that inherits.
        EXPECT_EQ(seam.resets.size(), protectedStaging ? switchedNames.size() - 1 : 0u) << "all but the record";
        EXPECT_EQ(installedTree(fresh.path()), updated());
    }
}

TEST_F(PlacementTaskTest, AFailedSwitchIsPutBackAndTheStagingFolderStaysHeldForTheExit)
{
    stagingPath = unpack();
    ASSERT_NE(stagingPath, L"");
    seam.failingMove = 5;  // the journal, the version folder, common aside and in, then plugins aside
    run();
    const auto count = static_cast<std::uint32_t>(switchedNames.size());
    // `0.1.6` and `common` were reported before `plugins` failed, so progress ends at 2 of 8. The
    // undo sends no progress of its own.
    EXPECT_EQ(recorder.events(), copySequence(2, count, InstallerEvent::CopyFailed));
    EXPECT_EQ(finishingRuns, 0);
    EXPECT_EQ(installedTree(directory.path()), earlier);
    EXPECT_EQ(staging.path(), stagingPath);
    EXPECT_FALSE(::MoveFileW(stagingPath.c_str(), (stagingPath + L"-moved").c_str())) << "still held";
    // Goes through the object that holds the folder, as the exit would. The rename just above was
    // refused because of that same hold.
    EXPECT_TRUE(staging.remove());
    EXPECT_FALSE(pathExists(stagingPath));
}

// The record the job writes lies in the unpacked package, to be switched in
// with it; one that cannot be written fails the copy before any change.
TEST_F(PlacementTaskTest, TheRecordIsWrittenIntoTheUnpackedPackageAndOneThatCannotBeFailsTheCopy)
{
    for (const bool written : {true, false})
    {
        SCOPED_TRACE(written ? "written" : "not written");
        ScratchFolder fresh;
        writeTree(fresh.path(), earlier);
        StagingDirectory own;
        const std::wstring path = own.make(fresh.path(), L"Plovix");
        ASSERT_NE(path, L"");
        makeTree(unpackedFolderOf(path));
        Tree withoutRecord = package;
        // Taken out of the tree so that the record in the directory afterwards can come only from
        // the callback below.
        withoutRecord.erase(L"installation.record");
        writeTree(unpackedFolderOf(path), withoutRecord);
        InstallRecord placed;
        placed.files = {{L"pvlauncher.exe", 14, 0x1234}};
        std::wstring asked;
        InstallationJob job{L"Plovix", L"0.1.6", fresh.path(), own, recorder, {}, {}, productFiles};
        job.recordAtSwitch = [&](const InstallRecord& given, const std::wstring& recordPath) {
            asked = recordPath;
            EXPECT_EQ(given.files.size(), 1u);
            // In the failing round nothing is written and false is returned. The task must then
            // report the copy as failed with the directory still as it was.
            return written && writeFile(recordPath, "record 0.1.6");
        };
        placementTask(job, placed);
        // The path lies in the unpacked folder and not in the directory, so the record takes
        // effect with the switch, as its last entry, and is undone with it.
        EXPECT_EQ(asked, unpackedFolderOf(path) + L"\\installation.record");
        EXPECT_EQ(recorder.events().back(),
                  started(written ? InstallerEvent::InstallComplete : InstallerEvent::CopyFailed));
        EXPECT_EQ(installedTree(fresh.path()), written ? updated() : earlier);
        // After the failed round the staging folder is still there and held, so it is removed
        // before the scratch folder goes.
        own.remove();
    }
}

// What the undo cannot put back stays, with its journal, for a later run,
// which no longer finds it held.
TEST_F(PlacementTaskTest, ASwitchThatCannotBePutBackLeavesTheStagingFolderToALaterRun)
{
    stagingPath = unpack();
    ASSERT_NE(stagingPath, L"");
    seam.failingMove = 4;  // common's rename in, and everything after
    seam.movesFailFromThenOn = true;
    run();
    EXPECT_EQ(recorder.events().back(), started(InstallerEvent::CopyFailed));
    // An empty path means that this run has given the folder up. Otherwise the exit would delete
    // it, together with the only copy of what was replaced.
    EXPECT_EQ(staging.path(), L"");
    ASSERT_TRUE(pathExists(stagingPath));
    PlacementJournal journal;
    ASSERT_EQ(readJournal(stagingPath, journal), JournalRead::read);
    EXPECT_FALSE(journal.switched);
    ASSERT_GE(seam.moves.size(), 4u);
    // Rename 3, at index 2, took `common` aside, so its old place is empty until a later run puts
    // it back.
    EXPECT_FALSE(pathExists(seam.moves[2].from)) << "moved aside, not back";

    // Lifts the fault for the later run. With `failingMove` at 0 the flag for all later renames
    // has no effect either.
    seam.failingMove = 0;
    // The hold is a temporary that ends with this statement, so it is gone before the recovery on
    // the next line takes the folder.
    EXPECT_TRUE(holdForRemoval(stagingPath).isValid()) << "no live installer holds it";
    EXPECT_EQ(recoverLeftoverStaging(directory.path(), L"Plovix"), 1);
    EXPECT_EQ(installedTree(directory.path()), earlier);
    EXPECT_FALSE(pathExists(stagingPath));
}

// What a run ended hard leaves in the directory, taken up by the next run.
// A fault in the n-th rename stands for a kill right before it: the
// placement is left as it is, never undone.
TEST_F(PlacementTest, ALeftoverSwitchIsPutBackWhateverMomentItWasEndedAt)
{
    const int moves = 12;  // as AFailureAtAnyStepIsPutBackByteForByte counts them
    // One round more than there are renames: round 13 has no fault and stands for a run ended
    // after the switch but before its staging folder was removed.
    for (int n = 1; n <= moves + 1; ++n)
    {
        const bool finished = n > moves;
        SCOPED_TRACE(finished ? std::string("ended after the switch") : "ended before rename " + std::to_string(n));
        lay();
        seam.failingMove = finished ? 0 : n;
        // Even rounds refuse hard links, so recovery is tried from both sorts of kept files
        // without doubling the number of rounds.
        seam.linksFail = n % 2 == 0;  // kept as links or as copies
        {
            // The inner block ends the placement before recovery starts, as the end of a process
            // would. Its destruction must not undo anything.
            Placement placing = placement(true);
            EXPECT_EQ(placeAll(placing) == ERROR_SUCCESS, finished);
        }
        seam.failingMove = 0;
        EXPECT_EQ(recoverLeftoverStaging(directory.path(), L"Plovix"), 1);
        // Round 12 fails the journal's last rename: all entries are in, but the journal still says
        // switching, so recovery goes back to the earlier installation. In round 1 there is no
        // journal yet and nothing to put back.
        EXPECT_EQ(installedTree(directory.path()), finished ? updated() : earlier);
        EXPECT_FALSE(pathExists(staging));
    }
}

TEST_F(PlacementTest, ALeftoverFolderWithoutAJournalIsRemovedAsItIs)
{
    // Ended while unpacking: nothing in the directory was touched.
    EXPECT_EQ(recoverLeftoverStaging(directory.path(), L"Plovix"), 1);
    // The fixture's staging folder holds an unpacked package and no journal. It counts as one
    // leftover dealt with, although only the folder itself had to go.
    EXPECT_FALSE(pathExists(staging));
    EXPECT_EQ(installedTree(directory.path()), earlier);
}

TEST_F(PlacementTest, ALeftoverThatCannotBeReadOrPutBackStaysForALaterRun)
{
    for (const bool unreadable : {true, false})
    {
        SCOPED_TRACE(unreadable ? "journal unreadable" : "undo fails");
        lay();
        seam.failingMove = 4;  // the first replaced folder aside, not yet in
        {
            Placement placing = placement();
            EXPECT_NE(placeAll(placing), static_cast<DWORD>(ERROR_SUCCESS));
        }
        // The half-switched state, with `0.1.6` in and `common` moved aside. Recovery that cannot
        // do its work must leave exactly this.
        const Tree left = installedTree(directory.path());
        // Cut off in the state line, so it cannot be told whether the switch had finished.
        // Guessing either way could delete what was replaced.
        if (unreadable)
            ASSERT_TRUE(writeFile(journalPathOf(staging), "placement journal 1\nswitchin"));
        // Renames are counted on from the placement's, so the next number makes the very first one
        // of the recovery fail, and the flag below all that follow. In the unreadable round 0
        // switches the fault off, so only the journal can stop the recovery.
        seam.failingMove = unreadable ? 0 : static_cast<int>(seam.moves.size()) + 1;
        seam.movesFailFromThenOn = true;
        EXPECT_EQ(recoverLeftoverStaging(directory.path(), L"Plovix"), 0);
        EXPECT_TRUE(pathExists(journalPathOf(staging)));
        EXPECT_EQ(installedTree(directory.path()), left);
        if (unreadable)
            continue;
        // The same leftover is taken up once the renames work again, which shows that the failed
        // attempt did not spoil its journal or the kept files.
        seam.failingMove = 0;
        EXPECT_EQ(recoverLeftoverStaging(directory.path(), L"Plovix"), 1) << "a later run";
        EXPECT_EQ(installedTree(directory.path()), earlier);
    }
}

// A live installer holds its staging folder from its creation: another run
// leaves it, whatever its journal says, and only takes what is its own
// product's and named as a staging folder.
TEST_F(PlacementTest, RecoveryLeavesALiveRunsFolderAndWhatIsNoStagingFolder)
{
    // The fixture's own staging folder has a matching name and no holder, so recovery would take
    // it and the expected count of 0 would not hold.
    removeTree(staging);
    StagingDirectory live;
    const std::wstring livePath = live.make(directory.path(), L"Plovix");
    ASSERT_NE(livePath, L"");
    makeTree(unpackedFolderOf(livePath));
    writeTree(unpackedFolderOf(livePath), package);
    {
        // Left after one entry, so the journal says unfinished and would invite an undo. Only the
        // hold by `live` keeps recovery away.
        Placement placing(directory.path(), livePath, L"0.1.6", productFiles, !live.inheritsAccess());
        ASSERT_EQ(placing.prepare(), static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(placing.switchNext(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    const std::wstring hex = L"0123456789abcdef0123456789abcdef";
    // Each misses the form by one thing: 16 digits, capital letters, another product, 33 digits,
    // and a letter that is no hex digit.
    const std::wstring others[] = {
        L"Install-Plovix-0123456789abcdef", L"Install-Plovix-0123456789ABCDEF0123456789ABCDEF", L"Install-Other-" + hex,
        L"Install-Plovix-" + hex + L"0",    L"Install-Plovix-0123456789abcdef0123456789abcdeg",
    };
    // Each gets a file named as the journal is, so that a folder is passed over for its name and
    // not for having no journal.
    for (const std::wstring& name : others)
        writeTree(directory.path(), {{name + L"\\placement.journal", std::string("not ours")}});
    // The name is right in every character, but it is a file and not a folder.
    ASSERT_TRUE(writeFile(directory.file(L"Install-Plovix-ffffffffffffffffffffffffffffffff"), "a file"));
    const Tree before = readTree(directory.path());

    EXPECT_EQ(recoverLeftoverStaging(directory.path(), L"Plovix"), 0);
    EXPECT_EQ(readTree(directory.path()), before);
    EXPECT_FALSE(::MoveFileW(livePath.c_str(), (livePath + L"-moved").c_str())) << "still held by its run";
}

TEST(RemoveEarlierStaging, RemovesWhatEarlierInstallersLeftInSystemTempAndProgramFilesButNotWhatIsHeld)
{
    ScratchFolder scratch;
    const std::wstring windows = scratch.file(L"Windows");
    const std::wstring programFiles = scratch.file(L"Program Files");
    const std::wstring hex = L"00112233445566778899aabbccddeeff";
    // One leftover in each of the two places searched, which makes the expected count of 2.
    const Tree left = {
        {L"Windows\\SystemTemp\\Install-Plovix-" + hex + L"\\0.1.5\\a.dll", std::string("left")},
        {L"Program Files\\Install-Plovix-" + hex + L"\\pvlauncher.exe", std::string("left")},
    };
    // Three things that must survive: another product's folder in the same form, a matching folder
    // that is held, and the installed program itself.
    const Tree kept = {
        {L"Windows\\SystemTemp\\Install-Other-" + hex + L"\\a.dll", std::string("another product's")},
        {L"Windows\\SystemTemp\\Install-Plovix-ffffffffffffffffffffffffffffffff\\a.dll", std::string("a live run's")},
        {L"Program Files\\Tavrenco\\Plovix\\pvlauncher.exe", std::string("installed")},
    };
    writeTree(scratch.path(), left);
    writeTree(scratch.path(), kept);
    // Opened before the removal and kept to the end of the test, it plays the installer that is
    // still running.
    const platform::UniqueFolderHold live
        = holdFolder(windows + L"\\SystemTemp\\Install-Plovix-ffffffffffffffffffffffffffffffff");
    ASSERT_TRUE(live.isValid());

    platform::ScopedWin32Override override;
    const RedirectedSystemFolders systemFolders(windows, programFiles);
    EXPECT_EQ(removeEarlierStaging(L"Plovix"), 2);
    EXPECT_EQ(filesOf(readTree(scratch.path())), kept);
    EXPECT_TRUE(pathExists(windows + L"\\SystemTemp")) << "only the staging folders go";
}

TEST(RemoveEarlierStaging, EntersNoPlaceReachedThroughALink)
{
    // Host links stand in for junctions, which Wine cannot make.
    ScratchFolder scratch;
    const std::wstring hex = L"00112233445566778899aabbccddeeff";
    // Laid out so that following either link would find a match: `SystemTemp` below the one that
    // stands for Windows, and a staging folder directly below the one for Program Files.
    const Tree elsewhere = {{L"elsewhere\\SystemTemp\\Install-Plovix-" + hex + L"\\a.dll", std::string("not ours")},
                            {L"elsewhere\\Install-Plovix-" + hex + L"\\a.dll", std::string("not ours either")}};
    writeTree(scratch.path(), elsewhere);
    const HostSymlink windows(scratch.path(), L"Windows", L"elsewhere");
    const HostSymlink programFiles(scratch.path(), L"Program Files", L"elsewhere");
    ASSERT_TRUE(windows.made() && programFiles.made());

    platform::ScopedWin32Override override;
    const RedirectedSystemFolders systemFolders(windows.path(), programFiles.path());
    EXPECT_EQ(removeEarlierStaging(L"Plovix"), 0);
    // Read through the real folder and not through the links, so the result does not depend on how
    // links are treated.
    EXPECT_EQ(filesOf(readTree(scratch.file(L"elsewhere"))),
              (Tree{{L"SystemTemp\\Install-Plovix-" + hex + L"\\a.dll", std::string("not ours")},
                    {L"Install-Plovix-" + hex + L"\\a.dll", std::string("not ours either")}}));
}

// An exception ending the task (memory running out, say) unwinds through
// it: the worker reports the copy failed, and what was switched is put back
// first, or left with its journal to a later run, never removed with the
// staging folder at exit.
TEST_F(PlacementTaskTest, AnExceptionMidwayIsPutBackAsAFailureIs)
{
    for (const bool undoFails : {false, true})
    {
        SCOPED_TRACE(undoFails ? "the undo fails too" : "the undo works");
        ScratchFolder fresh;
        seam = Seam();
        writeTree(fresh.path(), earlier);
        StagingDirectory own;
        const std::wstring path = own.make(fresh.path(), L"Plovix");
        ASSERT_NE(path, L"");
        makeTree(unpackedFolderOf(path));
        writeTree(unpackedFolderOf(path), package);
        // The throw is checked before the failure, so rename 4 throws in both rounds. In the
        // second, the undo's renames from number 5 on fail as well.
        seam.throwingMove = 4;  // the first replaced folder's rename in
        seam.failingMove = undoFails ? 4 : 0;
        seam.movesFailFromThenOn = undoFails;
        const InstallationJob job{L"Plovix", L"0.1.6",    fresh.path(), own, recorder, [this] { ++finishingRuns; },
                                  {},        productFiles};
        EXPECT_THROW(placementTask(job), std::bad_alloc);
        EXPECT_EQ(finishingRuns, 0);
        // The task is called directly and not by the worker, so no failure event is expected here,
        // only that success was not announced.
        EXPECT_FALSE(recorder.events().back() == started(InstallerEvent::InstallComplete));
        seam.failingMove = 0;
        if (!undoFails)
        {
            EXPECT_EQ(installedTree(fresh.path()), earlier);
            // After a working undo nothing in the folder is needed any more, so it stays recorded
            // and the exit may remove it.
            EXPECT_EQ(own.path(), path) << "held, for removal at exit";
            continue;
        }
        // After a failed undo the folder holds the only copy of `common`. It is no longer
        // recorded, so the exit leaves it alone and the recovery below can take it.
        EXPECT_EQ(own.path(), L"") << "let go";
        EXPECT_EQ(recoverLeftoverStaging(fresh.path(), L"Plovix"), 1) << "and a later run puts it back";
        EXPECT_EQ(installedTree(fresh.path()), earlier);
    }
}

}  // namespace
