// Every write into the user's profile is made as the desktop user, on each
// thread that makes one: the worker (entries bound for AppData\ and TEMP\),
// the log writer (the log file and its backup) and the message thread (the
// version values in the user's hive, the desktop and Start-menu links).
// Wine enforces no file rights, so the proof is the seam: each write call
// records which token its thread carries at that moment. The desktop user's
// token is a marked copy of our own (token_support.h), which a thread can be
// seen to carry.
//
// The logger is one per process and the recording calls stay in the table
// from the first test on (the log writer may call them at any time), so
// this program holds these tests alone.
#include "package/cdiskoutputer.h"
#include "platform/win32_api.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "steps/shortcuts.h"
#include "steps/versions.h"
#include "tests/finishing/finishing_support.h"
#include "tests/finishing/token_support.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/shell_link_fake.h"
#include "tests/support/shortcut_places.h"
#include "tests/support/waiting.h"
#include "tool/desktop_user.h"
#include "tool/twfile.h"
#include "tool/twlog.h"

#include <gtest/gtest.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using package::CDiskOutputer;
using steps::createDesktopShortcut;
using steps::createStartMenuShortcut;
using steps::InstallRecords;
using steps::makerName;
using steps::packageVersion;
using steps::productName;
using steps::recordCurrentVersion;
using steps::updateVersionRecords;
using steps::writeRegistryRecords;
using tool::desktopUserToken;
using tool::holdDesktopUserToken;
using tool::TwFile;
using tool::TwLog;
using tool::VersionNumber;

namespace
{

using namespace finishing;
using namespace testsupport;
using tokens::ThreadToken;

// ---- the recording calls ----

struct WriteCall
{
    // The plain name of the API function. The tests compare it as text, so a recording call and an
    // expectation must spell it alike.
    std::string call;
    std::wstring target;  // a path, or a registry key and value under HKLM, HKCU or USER (the user's hive)
    DWORD thread;
    ThreadToken token;
};

// One lookup of a user-dependent folder or text. These functions take the user as an argument, so
// the token passed in is kept here, not the token the thread carries.
struct FolderLookup
{
    std::string call;
    HANDLE token;
};

// Outlives the logger, whose writer may still record while the process ends.
struct Recorder
{
    std::mutex mutex;
    std::vector<WriteCall> writes;
    std::vector<FolderLookup> lookups;
    std::map<HKEY, std::wstring> keyNames;
    std::vector<std::unique_ptr<ShellLinkFake>> links;
    std::atomic<bool> refuseImpersonation{false};
};

// Static locals are destroyed in the reverse order of their construction, so this one must be
// built before the logger. installRecordingCalls therefore calls it first.
Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

// Must run on the thread that makes the write and before the real call, since it reads that
// thread's token and id. It notes the attempt, whether or not the write then succeeds.
void recordWrite(const char* call, const std::wstring& target)
{
    Recorder& r = recorder();
    const ThreadToken token = tokens::threadToken();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.writes.push_back({call, target, ::GetCurrentThreadId(), token});
}

// Returns a copy, so a test can walk the list without the lock while the log writer goes on adding
// to it.
std::vector<WriteCall> recordedWrites()
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.writes;
}

// The two predefined roots are recognised by value and other handles through the names given by
// nameKey; "?" stands for a handle nobody named. It takes the recorder's lock, which is not
// recursive, so a caller must not hold it.
std::wstring keyName(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return L"HKLM";
    if (key == HKEY_CURRENT_USER)
        return L"HKCU";
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.keyNames.find(key);
    return found != r.keyNames.end() ? found->second : L"?";
}

// Assigns instead of inserting: the system may give a closed key's handle value to a new key, and
// the newer name has to win.
void nameKey(HKEY key, const std::wstring& name)
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.keyNames[key] = name;
}

// Access bits that make an open count as a write. A plain GENERIC_READ open of an existing file
// has none of them and is not recorded.
constexpr DWORD writingAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;

HANDLE WINAPI recordingCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model)
{
    // The disposition counts too: anything but OPEN_EXISTING can create or empty a file, even when
    // only read access is asked for.
    if ((access & writingAccess) != 0 || disposition != OPEN_EXISTING)
        recordWrite("CreateFileW", path);
    return ::CreateFileW(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI recordingDeleteFile(LPCWSTR path)
{
    recordWrite("DeleteFileW", path);
    return ::DeleteFileW(path);
}

BOOL WINAPI recordingMoveFile(LPCWSTR from, LPCWSTR to)
{
    // A move changes the folder it leaves as well as the one it enters, so both paths are recorded
    // and each is judged by itself.
    recordWrite("MoveFileW", from);
    recordWrite("MoveFileW", to);
    return ::MoveFileW(from, to);
}

BOOL WINAPI recordingMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    recordWrite("MoveFileExW", from);
    recordWrite("MoveFileExW", to);
    return ::MoveFileExW(from, to, flags);
}

int WINAPI recordingShellOperation(LPSHFILEOPSTRUCTW operation)
{
    // pFrom is a list of paths, each ended by a NUL. The conversion to a string stops at the first
    // NUL, so the first path is the one recorded.
    recordWrite("SHFileOperationW", operation->pFrom);
    return ::SHFileOperationW(operation);
}

// A folder ending in "\refused" cannot be made: the disk output logs that.
int WINAPI recordingCreateDirectory(HWND window, PCWSTR path)
{
    recordWrite("SHCreateDirectory", path);
    const std::wstring folder = path;
    const std::wstring refused = L"\\refused";
    if (folder.size() >= refused.size() && folder.compare(folder.size() - refused.size(), refused.size(), refused) == 0)
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return ERROR_ACCESS_DENIED;
    }
    using CreateDirectory = int(WINAPI*)(HWND, PCWSTR);
    static const auto real = reinterpret_cast<CreateDirectory>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"shell32.dll"), MAKEINTRESOURCEA(165))));
    return real(window, path);
}

// Wine's RegOpenCurrentUser opens HKEY_USERS\<SID> directly, past the test's
// redirected HKEY_CURRENT_USER; the scratch key stands in for the hive.
LSTATUS WINAPI recordingOpenCurrentUser(REGSAM access, PHKEY key)
{
    // The bare name "USER" has no backslash after it; isInProfile tests for it separately, so
    // opening the hive already counts as touching the profile.
    recordWrite("RegOpenCurrentUser", L"USER");
    const LSTATUS result = ::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, access, key);
    if (result == ERROR_SUCCESS)
        nameKey(*key, L"USER");
    return result;
}

LSTATUS WINAPI recordingCreateKey(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR kind, DWORD options, REGSAM access,
                                  LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition)
{
    const std::wstring name = keyName(root) + L"\\" + path;
    recordWrite("RegCreateKeyExW", name);
    const LSTATUS result = ::RegCreateKeyExW(root, path, reserved, kind, options, access, security, key, disposition);
    if (result == ERROR_SUCCESS)
        nameKey(*key, name);
    return result;
}

// Opening a key changes nothing and is not recorded, but the handle needs a name, or later writes
// through it could not be placed in a root.
LSTATUS WINAPI namingOpenKey(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    const LSTATUS result = ::RegOpenKeyExW(root, path, options, access, key);
    if (result == ERROR_SUCCESS)
        nameKey(*key, keyName(root) + L"\\" + (path != nullptr ? path : L""));
    return result;
}

LSTATUS WINAPI recordingSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes)
{
    // Key and value are joined into one target, so isInProfile can judge a registry write by its
    // first characters just as it judges a path.
    recordWrite("RegSetValueExW", keyName(key) + L"\\" + name);
    return ::RegSetValueExW(key, name, reserved, type, data, bytes);
}

LSTATUS WINAPI recordingDeleteValue(HKEY key, LPCWSTR name)
{
    recordWrite("RegDeleteValueW", keyName(key) + L"\\" + name);
    return ::RegDeleteValueW(key, name);
}

HRESULT WINAPI recordingFolderPath(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path)
{
    {
        // The block ends the lock before the real lookup runs, so other recording threads do not
        // wait for the shell.
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lookups.push_back({"SHGetFolderPathW", token});
    }
    return ::SHGetFolderPathW(window, folder, token, flags, path);
}

HRESULT WINAPI recordingKnownFolder(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path)
{
    {
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lookups.push_back({"SHGetKnownFolderPath", token});
    }
    return ::SHGetKnownFolderPath(folder, flags, token, path);
}

// Expanding a text such as %TEMP% for a given user is a lookup like the folder calls, and it is
// held to the same token check.
BOOL WINAPI recordingExpand(HANDLE token, LPCWSTR text, LPWSTR expanded, DWORD size)
{
    {
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lookups.push_back({"ExpandEnvironmentStringsForUserW", token});
    }
    return ::ExpandEnvironmentStringsForUserW(token, text, expanded, size);
}

// Lets a test make impersonation fail. The thread's token stays as it was and the last error is
// set, as a caller would find after a real failure.
BOOL WINAPI maybeImpersonate(HANDLE token)
{
    if (recorder().refuseImpersonation)
    {
        ::SetLastError(ERROR_CANNOT_IMPERSONATE);
        return FALSE;
    }
    return ::ImpersonateLoggedOnUser(token);
}

HRESULT WINAPI recordingCreateInstance(REFCLSID id, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* object)
{
    IShellLinkW* real = nullptr;
    const HRESULT result = ::CoCreateInstance(id, outer, context, interfaceId, reinterpret_cast<void**>(&real));
    if (FAILED(result) || interfaceId != IID_IShellLinkW)
    {
        *object = real;
        return result;
    }
    // The real shell link, its Save recorded. The recorder owns it, so its
    // count only says how often it was released.
    auto wrapped = std::make_unique<ShellLinkFake>(real, [](IPersistFile* file, LPCOLESTR path, BOOL remember) {
        recordWrite("IPersistFile::Save", path);
        return file->Save(path, remember);
    });
    wrapped->QueryInterface(interfaceId, object);
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.links.push_back(std::move(wrapped));
    return result;
}

// Once, before any thread of the logger exists, and never restored.
void installRecordingCalls()
{
    static const bool installed = [] {
        recorder();
        auto& api = platform::win32();
        api.CreateFileW = &recordingCreateFile;
        api.DeleteFileW = &recordingDeleteFile;
        api.MoveFileW = &recordingMoveFile;
        api.MoveFileExW = &recordingMoveFileEx;
        api.SHFileOperationW = &recordingShellOperation;
        api.SHCreateDirectory = &recordingCreateDirectory;
        api.RegOpenCurrentUser = &recordingOpenCurrentUser;
        api.RegCreateKeyExW = &recordingCreateKey;
        api.RegOpenKeyExW = &namingOpenKey;
        api.RegSetValueExW = &recordingSetValue;
        api.RegDeleteValueW = &recordingDeleteValue;
        api.SHGetFolderPathW = &recordingFolderPath;
        api.SHGetKnownFolderPath = &recordingKnownFolder;
        api.ExpandEnvironmentStringsForUserW = &recordingExpand;
        api.ImpersonateLoggedOnUser = &maybeImpersonate;
        api.CoCreateInstance = &recordingCreateInstance;
        return true;
    }();
    (void)installed;
}

// ---- where a write lands ----

std::wstring lowered(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Compares without regard to case and with a closing backslash, so "C:\Temp2\x" is not below
// "C:\Temp", and neither is "C:\Temp" itself. An empty folder matches nothing; without that test
// its prefix would be a lone backslash.
bool isBelow(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring prefix = lowered(folder) + L"\\";
    return !folder.empty() && lowered(path).compare(0, prefix.size(), prefix) == 0;
}

std::wstring environmentTemp()
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"TEMP", buffer, MAX_PATH);
    // The call returns 0 when TEMP is not set and the needed size when the buffer is too small.
    // Both end as an empty string, which isBelow matches with nothing.
    return std::wstring(buffer, length < MAX_PATH ? length : 0);
}

// The user's folders and hive, found apart from the code under test.
bool isInProfile(const std::wstring& target)
{
    static const std::vector<std::wstring> folders
        = {specialFolder(CSIDL_LOCAL_APPDATA), environmentTemp(), specialFolder(CSIDL_DESKTOP), programsFolder()};
    return target.compare(0, 5, L"USER\\") == 0 || target.compare(0, 5, L"HKCU\\") == 0 || target == L"USER"
        || std::any_of(folders.begin(), folders.end(), [&](const std::wstring& f) { return isBelow(target, f); });
}

// ---- the scenario: what one installation writes, thread by thread ----

const std::wstring installDirectory = L"C:\\Program Files\\Tavrenco Games\\Plovix";
// The process id keeps runs side by side apart and lets TearDown remove just what this run made.
const std::wstring productFolder = L"PlovixProfileTest-" + std::to_wstring(::GetCurrentProcessId());

class ProfileWrites : public testing::Test
{
protected:
    void SetUp() override
    {
        installRecordingCalls();
        ASSERT_TRUE(registry.isActive());
        ASSERT_TRUE(::CreateDirectoryW(stagingBase.c_str(), nullptr)) << "a staging folder outside the profile";
        TwLog::useFolders(L"Tavrenco\\Plovix");
        makerName.set(L"Tavrenco");
        productName.set(L"Plovix");
        packageVersion.set(VersionNumber{0, 1, 6});
        clearRecords();
    }

    // Undoes both outcomes, the links of the user and those for all users, because the tests
    // differ in where the links go. The files are deleted with the tokenless state restored first.
    void TearDown() override
    {
        holdDesktopUserToken({});
        {
            // Every link is released by now; the real objects go too.
            Recorder& r = recorder();
            std::lock_guard<std::mutex> lock(r.mutex);
            r.links.clear();
        }
        // The recorder lives as long as the process, so a flag left set would make impersonation
        // fail in the next test too.
        recorder().refuseImpersonation = false;
        removeTree(stagingBase);
        removeTree(specialFolder(CSIDL_LOCAL_APPDATA) + L"\\" + productFolder);
        removeTree(environmentTemp() + L"\\" + productFolder);
        ::DeleteFileW(desktopLink().c_str());
        removeTree(programsFolder() + L"\\Tavrenco");
        ::DeleteFileW(allUsersDesktopLink().c_str());
        removeTree(allUsersProgramsFolder() + L"\\Tavrenco");
    }

    // Leaves the key names and the links alone: a handle may still be open, and a link may still
    // be in use by the code that asked for it.
    static void clearRecords()
    {
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.writes.clear();
        r.lookups.clear();
    }

    // The worker's part: entries for the staging folder and for the user's
    // folders; `withRefusal` adds one whose folder cannot be made, which
    // logs. Returns whether each entry was written, in order.
    std::vector<bool> extractOnWorker(bool withRefusal)
    {
        std::vector<std::wstring> names = {L"0.1.6", L"0.1.6/app.dat", L"AppData\\" + productFolder + L"\\data.dat",
                                           L"TEMP\\" + productFolder + L"\\temp.dat"};
        if (withRefusal)
            names.push_back(L"AppData\\" + productFolder + L"\\refused\\f.dat");
        std::vector<bool> results;
        std::thread worker([&] {
            workerThread = ::GetCurrentThreadId();
            CDiskOutputer outputer(stagingBase);
            const std::string payload = "payload";
            const auto* data = reinterpret_cast<const unsigned char*>(payload.data());
            for (const std::wstring& name : names)
            {
                const bool isFolder = name == L"0.1.6";
                const bool written = outputer.openEntry(name, isFolder)
                    && (isFolder || outputer.writeData(data, static_cast<std::uint32_t>(payload.size())))
                    && outputer.closeEntry();
                results.push_back(written);
            }
        });
        worker.join();
        return results;
    }

    // The message thread's part: the finishing steps that write.
    void finishOnMessageThread()
    {
        InstallRecords records;
        records.previousInstallPath = stagingBase;
        records.lastVersion = L"0.1.4";
        records.currentVersion = L"0.1.5";
        updateVersionRecords(records);  // sets "last"
        records.lastVersion = L"0.1.6";
        updateVersionRecords(records);  // deletes "last"
        writeRegistryRecords(installDirectory);
        createDesktopShortcut(installDirectory);
        createStartMenuShortcut(installDirectory);
        recordCurrentVersion();
    }

    // A member, so the roots are redirected before SetUp runs and stay so until TearDown is over.
    RedirectedRegistry registry;
    const std::wstring stagingBase = L"C:\\plovix-profile-staging-" + std::to_wstring(::GetCurrentProcessId());
    // Read while the fixture is constructed, which happens on the thread that later runs the test
    // body.
    const DWORD messageThread = ::GetCurrentThreadId();
    DWORD workerThread = 0;
};

std::string describe(const WriteCall& write)
{
    const std::string target(write.target.begin(), write.target.end());
    return write.call + " " + target + " on thread " + std::to_string(write.thread) + " as "
        + tokens::nameOf(write.token);
}

TEST_F(ProfileWrites, EveryProfileWriteRunsAsTheDesktopUserOnEveryThread)
{
    // An oversized log and its backup: the log writer replaces the backup.
    const std::wstring logFolder = specialFolder(CSIDL_LOCAL_APPDATA) + L"\\Tavrenco\\Plovix\\log";
    const std::wstring logFile = logFolder + L"\\finishing_profile_tests.log";
    makeTree(logFolder);
    ASSERT_TRUE(writeFile(logFile + L".bak", "old backup"));
    {
        TwFile oversized(logFile);
        ASSERT_TRUE(oversized.open(TwFile::openWrite) && oversized.resize(0x2000001));
    }
    clearRecords();
    holdDesktopUserToken(tokens::markedToken());
    const HANDLE held = desktopUserToken()->get();

    const std::vector<bool> results = extractOnWorker(true);
    EXPECT_EQ(results, std::vector<bool>({true, true, true, true, false}));
    finishOnMessageThread();
    // The writer opens the log anew once it has moved the old one aside.
    const auto writerOpenedTheLog = [&] {
        int opened = 0;
        for (const WriteCall& write : recordedWrites())
            opened += write.call == "CreateFileW" && lowered(write.target) == lowered(logFile);
        return opened >= 2;
    };
    ASSERT_TRUE(eventually(writerOpenedTheLog)) << "the log writer did not write";

    std::set<DWORD> threads;
    std::set<std::string> calls;
    for (const WriteCall& write : recordedWrites())
    {
        if (isInProfile(write.target))
        {
            EXPECT_EQ(write.token, ThreadToken::marked) << describe(write);
            threads.insert(write.thread);
            calls.insert(write.call);
        }
        else
            EXPECT_EQ(write.token, ThreadToken::none) << describe(write);
    }
    EXPECT_EQ(threads.size(), 3u) << "the message thread, the worker and the log writer";
    EXPECT_EQ(threads.count(messageThread), 1u);
    EXPECT_EQ(threads.count(workerThread), 1u);
    for (const char* call :
         {"CreateFileW", "DeleteFileW", "MoveFileW", "MoveFileExW", "SHCreateDirectory", "RegOpenCurrentUser",
          "RegCreateKeyExW", "RegSetValueExW", "RegDeleteValueW", "IPersistFile::Save"})
        EXPECT_EQ(calls.count(call), 1u) << call << " was not seen writing into the profile";

    std::set<std::string> lookedUp;
    for (const FolderLookup& lookup : recorder().lookups)
    {
        EXPECT_EQ(lookup.token, held) << lookup.call << " was not asked for the desktop user's folder";
        lookedUp.insert(lookup.call);
    }
    // The TEMP entry's folder is the user's TEMP, not the one of our environment.
    EXPECT_EQ(lookedUp.count("ExpandEnvironmentStringsForUserW"), 1u);

    // What landed where: the user's values through the user's hive.
    const auto current = storedValue(HKEY_CURRENT_USER, versionKey, L"current");
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->text, L"0.1.6");
    EXPECT_EQ(readFile(specialFolder(CSIDL_LOCAL_APPDATA) + L"\\" + productFolder + L"\\data.dat"), "payload");
    EXPECT_EQ(readFile(environmentTemp() + L"\\" + productFolder + L"\\temp.dat"), "payload");
    EXPECT_TRUE(pathExists(desktopLink()));
    EXPECT_TRUE(pathExists(startMenuLink()));
}

// A deployment tool's run as SYSTEM, or a shell that cannot be trusted:
// nothing goes into any profile, the links go to the all-users folders,
// which only administrators can change, and the version values to the
// machine's records alone.
TEST_F(ProfileWrites, WithoutADesktopUserNothingIsWrittenIntoAProfile)
{
    holdDesktopUserToken({});

    EXPECT_EQ(extractOnWorker(false), std::vector<bool>({true, true, true, true}));
    finishOnMessageThread();

    for (const WriteCall& write : recordedWrites())
    {
        EXPECT_FALSE(isInProfile(write.target)) << describe(write);
        EXPECT_EQ(write.token, ThreadToken::none) << describe(write);
        EXPECT_NE(write.call, "RegOpenCurrentUser");
    }
    for (const FolderLookup& lookup : recorder().lookups)
        EXPECT_EQ(lookup.token, nullptr) << lookup.call;
    EXPECT_FALSE(pathExists(specialFolder(CSIDL_LOCAL_APPDATA) + L"\\" + productFolder));
    EXPECT_FALSE(pathExists(environmentTemp() + L"\\" + productFolder));
    EXPECT_FALSE(storedValue(HKEY_CURRENT_USER, versionKey, L"current").has_value());
    const auto current = storedValue(HKEY_LOCAL_MACHINE, versionKey, L"current");
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->text, L"0.1.6");
    EXPECT_FALSE(pathExists(desktopLink()));
    EXPECT_FALSE(pathExists(startMenuLink()));
    EXPECT_TRUE(pathExists(allUsersDesktopLink()));
    EXPECT_TRUE(pathExists(allUsersStartMenuLink()));
}

// Never with our own rights instead.
TEST_F(ProfileWrites, AWriteThatCannotBeMadeAsTheDesktopUserIsLeftUndone)
{
    // A user is known here but cannot be impersonated, which must be handled differently from
    // having no user: the writes fail instead of moving elsewhere.
    holdDesktopUserToken(tokens::markedToken());
    recorder().refuseImpersonation = true;

    // The staging entries need no impersonation and succeed; the two for the user's folders report
    // failure, where the test before this one got success.
    EXPECT_EQ(extractOnWorker(false), std::vector<bool>({true, true, false, false}));
    finishOnMessageThread();

    int elsewhere = 0;
    for (const WriteCall& write : recordedWrites())
    {
        // The recording happens before each real call, so even an attempt that the system would
        // have turned down shows up here.
        EXPECT_FALSE(isInProfile(write.target)) << describe(write);
        // Proves that the loop had something to look at; with an empty record the check above
        // would pass without testing anything.
        elsewhere += !isInProfile(write.target);
    }
    EXPECT_GT(elsewhere, 0) << "the staging folder and the machine's records are still written";
    EXPECT_FALSE(storedValue(HKEY_CURRENT_USER, versionKey, L"current").has_value());
    EXPECT_TRUE(storedValue(HKEY_LOCAL_MACHINE, versionKey, L"current").has_value());
    EXPECT_FALSE(pathExists(desktopLink()));
    EXPECT_FALSE(pathExists(startMenuLink()));
    EXPECT_FALSE(pathExists(allUsersDesktopLink())) << "a user's link made for all users instead";
}

}  // namespace
