// Whole installations in this process, started as the page starts them, with
// one system call made to fail (or to throw, as a task does when memory runs
// out) through the Win32 table in each case. Every case must end in the
// failure event and view of the stage that failed (finishing steps fail
// silently), hold no more handles than before, have released every COM
// object, and leave the installer to the user's exit. This program carries
// the product-like test package as its resource 102.
#include "installer/installer_app.h"
#include "platform/win32_api.h"
#include "steps/shared_state.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/delivered_events.h"
#include "tests/support/dispatch.h"
#include "tests/support/files.h"
#include "tests/support/installation_record_check.h"
#include "tests/support/security_fakes.h"
#include "tests/support/shell_link_fake.h"
#include "tests/support/shortcut_places.h"
#include "tests/support/staging_folders.h"
#include "tests/support/trees.h"
#include "tests/support/waiting.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/twlog.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>

using installer::InstallerApp;
using package::InstallerEvent;
using steps::installDirectoryAccepted;
using tool::duplicateShellToken;
using tool::holdDesktopUserToken;
using tool::TwLogLine;

namespace
{

using namespace reliability;
using namespace testsupport;

const std::wstring damagedText = L"安装包损坏，请重新下载！";
const std::wstring copyFailedText = L"复制文件失败，请重启后尝试。";
const std::wstring errorText = L"发生错误了！";
const std::wstring successText = L"安装成功";
const std::wstring exitCaption = L"退出";
const std::wstring launchCaption = L"启动";

// --- the faults --------------------------------------------------------------
// Fakes are free WINAPI functions; what they need lives here, reset per case.

struct FaultState
{
    platform::Win32Api real;
    std::wstring installDirectory;
    std::wstring staging;  // the last staging folder made
    int switchCalls = 0;
    int threadCalls = 0;
    std::uint64_t writeBudget = 0;
    bool writeFailed = false;
};

FaultState& state()
{
    static FaultState s;
    return s;
}

constexpr int failingSwitch = 3;
constexpr DWORD partWayThreshold = 100000;  // only the package's largest file is written in one piece this big

// Every folder made is recorded, so that the staging folder is known also
// once it is gone.
BOOL WINAPI recordingStagingFolders(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    const std::wstring made = path;
    if (made.find(L"\\Install-Plovix-") != std::wstring::npos
        && made.find(L'\\', made.rfind(L"\\Install-Plovix-") + 1) == std::wstring::npos)
        state().staging = made;
    return state().real.CreateDirectoryW(path, security);
}

// The package's top-level entries are switched in by one rename each out of
// the staging folder's unpacked\ folder: the third of those is counted.
bool isThirdSwitch(LPCWSTR from, LPCWSTR to)
{
    // The record written into unpacked\ beside its name is renamed there too.
    const auto inUnpacked = [](LPCWSTR path) { return std::wstring(path).find(L"\\unpacked\\") != std::wstring::npos; };
    return inUnpacked(from) && !inUnpacked(to) && ++state().switchCalls == failingSwitch;
}

BOOL WINAPI renameFailingAtThirdEntry(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    // Not a sharing violation: that one is tried again.
    if (isThirdSwitch(from, to))
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return state().real.MoveFileExW(from, to, flags);
}

BOOL WINAPI renameThrowingAtThirdEntry(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (isThirdSwitch(from, to))
        throw std::bad_alloc();
    return state().real.MoveFileExW(from, to, flags);
}

// The journal written before the switch never reaches the disk.
BOOL WINAPI flushFails(HANDLE)
{
    ::SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

// The staging folder, as first made, shows writing passed on to Users, so
// that it is made anew for administrators alone; what is switched in out
// of it then cannot take the directory's permissions.
DWORD WINAPI stagingPassesWritingOn(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner,
                                    PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path, MAX_PATH, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH || std::wstring(path).find(L"\\Install-Plovix-") == std::wstring::npos)
        return state().real.GetSecurityInfo(handle, type, what, owner, group, dacl, sacl, descriptor);
    return descriptorFromSddl(L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FW;;;BU)", descriptor, dacl)
        ? ERROR_SUCCESS
        : ::GetLastError();
}

DWORD WINAPI accessResetFails(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL)
{
    return ERROR_ACCESS_DENIED;
}

// Half of one large write reaches the disk, then the write fails, once.
BOOL WINAPI writeFailingOncePartWay(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (state().writeFailed || size < partWayThreshold)
        return state().real.WriteFile(file, data, size, written, overlapped);
    state().writeFailed = true;
    state().real.WriteFile(file, data, size / 2, written, overlapped);
    ::SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

// The staging drive holds less than the package unpacks to.
BOOL WINAPI writeUntilDiskFull(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    const DWORD room = static_cast<DWORD>(std::min<std::uint64_t>(size, state().writeBudget));
    DWORD done = 0;
    if (room > 0 && !state().real.WriteFile(file, data, room, &done, overlapped))
        return FALSE;
    state().writeBudget -= done;
    if (written != nullptr)
        *written = done;
    if (done == size)
        return TRUE;
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// What a task meets when memory runs out: an exception, here thrown from
// inside the system call the task makes.
BOOL WINAPI writeThrows(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    throw std::bad_alloc();
}

// The thread writing the package's files ended from inside the system call,
// as ExitThread deep in a library ends it: no exception, no return.
BOOL WINAPI writeEndsItsThread(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    ::ExitThread(0);
}

int WINAPI shellCannotCreateFolders(HWND, PCWSTR)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return ERROR_ACCESS_DENIED;
}

int WINAPI shellCannotCreateInstallFolders(HWND window, PCWSTR path)
{
    const std::wstring& root = state().installDirectory;
    if (std::wstring(path).compare(0, root.size(), root) == 0)
        return shellCannotCreateFolders(window, path);
    return state().real.SHCreateDirectory(window, path);
}

BOOL WINAPI cannotCreateDirectory(LPCWSTR, LPSECURITY_ATTRIBUTES)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

LSTATUS WINAPI registrySetDenied(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD)
{
    return ERROR_ACCESS_DENIED;
}

LSTATUS WINAPI registryDeleteDenied(HKEY, LPCWSTR)
{
    return ERROR_ACCESS_DENIED;
}

HRSRC WINAPI noResource(HMODULE, LPCWSTR, LPCWSTR)
{
    ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

uintptr_t __cdecl noThread(void*, unsigned, platform::BeginThreadProc, void*, unsigned, unsigned*)
{
    errno = EAGAIN;
    return 0;
}

// The worker starts; the thread it would write the package's files on does not.
uintptr_t __cdecl onlyTheWorkerThread(void* security, unsigned stack, platform::BeginThreadProc entry, void* argument,
                                      unsigned flags, unsigned* id)
{
    if (++state().threadCalls == 1)
        return state().real.beginthreadex(security, stack, entry, argument, flags, id);
    return noThread(security, stack, entry, argument, flags, id);
}

// The staging volume has less room than the package unpacks to.
BOOL WINAPI littleFreeSpace(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER totalFree)
{
    for (PULARGE_INTEGER figure : {available, total, totalFree})
        if (figure != nullptr)
            figure->QuadPart = 100000;
    return TRUE;
}

HRESULT WINAPI noShellLinkClass(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object)
{
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// Shell links that take every setting and cannot be saved, owned by the
// test, so that a missing Release shows as a count above zero.
std::vector<std::unique_ptr<ShellLinkFake>>& shellLinks()
{
    static std::vector<std::unique_ptr<ShellLinkFake>> links;
    return links;
}

HRESULT WINAPI unsavableShellLink(REFCLSID, LPUNKNOWN, DWORD, REFIID iid, LPVOID* object)
{
    shellLinks().push_back(
        std::make_unique<ShellLinkFake>(nullptr, [](IPersistFile*, LPCOLESTR, BOOL) { return E_ACCESSDENIED; }));
    return shellLinks().back()->QueryInterface(iid, object);
}

// The events and registry keys the installer opens through the table, until
// they are closed: the system's own list leaves events out, and holds keys
// that Wine opens for itself at moments no test controls
// (reliability_support.h).
struct TableHandles
{
    std::mutex lock;
    std::set<HANDLE> events;
    std::set<HKEY> keys;
};

TableHandles& tableHandles()
{
    static TableHandles tracking;
    return tracking;
}

HANDLE WINAPI trackedCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    const HANDLE event = state().real.CreateEventW(attributes, manualReset, initialState, name);
    if (event != nullptr)
    {
        const std::lock_guard<std::mutex> guard(tableHandles().lock);
        tableHandles().events.insert(event);
    }
    return event;
}

BOOL WINAPI trackedCloseHandle(HANDLE handle)
{
    {
        const std::lock_guard<std::mutex> guard(tableHandles().lock);
        tableHandles().events.erase(handle);
    }
    return state().real.CloseHandle(handle);
}

LSTATUS keyOpened(LSTATUS result, const HKEY* key)
{
    if (result == ERROR_SUCCESS)
    {
        const std::lock_guard<std::mutex> guard(tableHandles().lock);
        tableHandles().keys.insert(*key);
    }
    return result;
}

LSTATUS WINAPI trackedCreateKey(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                                const LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition)
{
    return keyOpened(
        state().real.RegCreateKeyExW(root, path, reserved, keyClass, options, access, security, key, disposition), key);
}

LSTATUS WINAPI trackedOpenKey(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    return keyOpened(state().real.RegOpenKeyExW(root, path, options, access, key), key);
}

LSTATUS WINAPI trackedOpenCurrentUser(REGSAM access, PHKEY key)
{
    return keyOpened(state().real.RegOpenCurrentUser(access, key), key);
}

LSTATUS WINAPI trackedCloseKey(HKEY key)
{
    {
        const std::lock_guard<std::mutex> guard(tableHandles().lock);
        tableHandles().keys.erase(key);
    }
    return state().real.RegCloseKey(key);
}

void trackTableHandles(platform::Win32Api& api)
{
    api.CreateEventW = &trackedCreateEvent;
    api.CloseHandle = &trackedCloseHandle;
    api.RegCreateKeyExW = &trackedCreateKey;
    api.RegOpenKeyExW = &trackedOpenKey;
    api.RegOpenCurrentUser = &trackedOpenCurrentUser;
    api.RegCloseKey = &trackedCloseKey;
}

// "<n> events, <m> keys" still open through the table.
std::string tableHandlesLeft()
{
    const std::lock_guard<std::mutex> guard(tableHandles().lock);
    if (tableHandles().events.empty() && tableHandles().keys.empty())
        return {};
    return std::to_string(tableHandles().events.size()) + " events, " + std::to_string(tableHandles().keys.size())
        + " keys";
}

// --- what the installer must not leave open --------------------------------

// Besides what the installer opens, the system's list holds keys that Wine
// opens for itself the first time some call needs them, at moments no test
// controls. A key there counts only when it is one of the installer's own:
// the product's keys and its uninstall entry. Every key the installer opens
// itself (the user's hive included) is followed through the table besides.
// Handles of every other kind count whatever their names.
bool isTheInstallers(const HeldHandle& handle)
{
    if (handle.kind != L"Key")
        return true;
    std::wstring name = handle.name;
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towlower(c); });
    return name.find(L"\\tavrenco") != std::wstring::npos || name.find(L"\\uninstall\\plovix") != std::wstring::npos;
}

// --- the cases ---------------------------------------------------------------

enum class View
{
    PackageDamaged,  // error view, damaged-package message, exit button
    CopyFailed,      // error view, copy-failure message, exit button
    Finished         // finished view, success text, launch button
};

// What a case left when its final event had been handled.
struct Outcome
{
    std::vector<RecordedEvent> events;
    Tree installed;
    std::wstring staging;
};

struct FaultCase
{
    const char* name;
    std::function<void(platform::Win32Api&)> inject;
    InstallerEvent finalEvent;
    View view;
    std::function<void(const Outcome&)> details;
};

std::vector<InstallerEvent> kinds(const std::vector<RecordedEvent>& events)
{
    std::vector<InstallerEvent> result;
    for (const RecordedEvent& entry : events)
        result.push_back(entry.event);
    return result;
}

// The copy's last progress figure delivered; 0 when none was. Progress
// arrives as its newest figure, so only the last is certain.
std::uint32_t lastCopyProgress(const std::vector<RecordedEvent>& events)
{
    std::uint32_t done = 0;
    for (const RecordedEvent& entry : events)
        if (entry.event == InstallerEvent::CopyProgress)
            done = entry.done;
    return done;
}

bool hasEvent(const Outcome& outcome, InstallerEvent event)
{
    const auto all = kinds(outcome.events);
    return std::find(all.begin(), all.end(), event) != all.end();
}

std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.name;
}

const FaultCase faultCases[] = {
    {"a write failing part-way is written again",
     [](platform::Win32Api& api) { api.WriteFile = &writeFailingOncePartWay; }, InstallerEvent::InstallComplete,
     View::Finished, [](const Outcome&) { EXPECT_TRUE(state().writeFailed) << "no write was large enough to fail"; }},
    {"the staging drive fills before the package is unpacked",
     [](platform::Win32Api& api) {
         state().writeBudget = 200000;
         api.WriteFile = &writeUntilDiskFull;
     },
     InstallerEvent::PackageDamaged, View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_FALSE(hasEvent(outcome, InstallerEvent::CopyStarted));
         EXPECT_TRUE(outcome.installed.empty());
     }},
    {"the third entry cannot be switched in",
     [](platform::Win32Api& api) { api.MoveFileExW = &renameFailingAtThirdEntry; }, InstallerEvent::CopyFailed,
     View::CopyFailed,
     [](const Outcome& outcome) {
         EXPECT_EQ(lastCopyProgress(outcome.events), 2u);
         EXPECT_TRUE(outcome.installed.empty()) << "the entries switched in before the failing one are undone";
     }},
    {"the journal cannot be flushed before the switch",
     [](platform::Win32Api& api) { api.FlushFileBuffers = &flushFails; }, InstallerEvent::CopyFailed, View::CopyFailed,
     [](const Outcome& outcome) {
         EXPECT_EQ(lastCopyProgress(outcome.events), 0u);
         EXPECT_TRUE(outcome.installed.empty());
     }},
    {"an entry switched in cannot take the directory's permissions",
     [](platform::Win32Api& api) {
         api.GetSecurityInfo = &stagingPassesWritingOn;
         api.SetSecurityInfo = &accessResetFails;
     },
     InstallerEvent::CopyFailed, View::CopyFailed,
     [](const Outcome& outcome) {
         EXPECT_EQ(lastCopyProgress(outcome.events), 0u) << "the version folder, the first entry, is refused";
         EXPECT_TRUE(outcome.installed.empty()) << "and put back";
     }},
    {"a task throws while unpacking", [](platform::Win32Api& api) { api.WriteFile = &writeThrows; },
     InstallerEvent::PackageDamaged, View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_FALSE(hasEvent(outcome, InstallerEvent::CopyStarted));
         EXPECT_TRUE(outcome.installed.empty());
     }},
    {"the thread writing the files is ended without a word",
     [](platform::Win32Api& api) { api.WriteFile = &writeEndsItsThread; }, InstallerEvent::PackageDamaged,
     View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_FALSE(hasEvent(outcome, InstallerEvent::CopyStarted));
         EXPECT_TRUE(outcome.installed.empty());
     }},
    {"a task throws at the third entry switched in",
     [](platform::Win32Api& api) { api.MoveFileExW = &renameThrowingAtThirdEntry; }, InstallerEvent::CopyFailed,
     View::CopyFailed,
     [](const Outcome& outcome) {
         EXPECT_EQ(lastCopyProgress(outcome.events), 2u);
         EXPECT_TRUE(outcome.installed.empty()) << "the entries switched in before the failing one are undone";
     }},
    {"the shell creates no folder", [](platform::Win32Api& api) { api.SHCreateDirectory = &shellCannotCreateFolders; },
     InstallerEvent::PackageDamaged, View::PackageDamaged,
     [](const Outcome& outcome) { EXPECT_TRUE(outcome.installed.empty()); }},
    {"the staging folder cannot be created",
     [](platform::Win32Api& api) { api.CreateDirectoryW = &cannotCreateDirectory; }, InstallerEvent::PackageDamaged,
     View::PackageDamaged, [](const Outcome& outcome) { EXPECT_EQ(outcome.staging, L""); }},
    // The package is unpacked inside the installation directory: its folders
    // are the unpacking's to make.
    {"no folder can be created in the installation directory",
     [](platform::Win32Api& api) { api.SHCreateDirectory = &shellCannotCreateInstallFolders; },
     InstallerEvent::PackageDamaged, View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_FALSE(hasEvent(outcome, InstallerEvent::CopyStarted));
         EXPECT_TRUE(outcome.installed.empty());
     }},
    {"every registry write fails",
     [](platform::Win32Api& api) {
         api.RegSetValueExW = &registrySetDenied;
         api.RegDeleteValueW = &registryDeleteDenied;
     },
     InstallerEvent::InstallComplete, View::Finished,
     [](const Outcome&) {
         EXPECT_FALSE(anyInstallationValue());
         EXPECT_TRUE(pathExists(desktopLink()) && pathExists(startMenuLink())) << "the shortcuts still follow";
     }},
    {"the shell-link object cannot be created",
     [](platform::Win32Api& api) { api.CoCreateInstance = &noShellLinkClass; }, InstallerEvent::InstallComplete,
     View::Finished,
     [](const Outcome&) {
         EXPECT_TRUE(anyInstallationValue());
         EXPECT_FALSE(pathExists(desktopLink()) || pathExists(startMenuLink()));
     }},
    {"the shell link cannot be saved", [](platform::Win32Api& api) { api.CoCreateInstance = &unsavableShellLink; },
     InstallerEvent::InstallComplete, View::Finished,
     [](const Outcome&) {
         EXPECT_EQ(shellLinks().size(), 2u) << "one attempt for each shortcut";
         EXPECT_FALSE(pathExists(desktopLink()) || pathExists(startMenuLink()));
     }},
    {"the package resource is missing", [](platform::Win32Api& api) { api.FindResourceW = &noResource; },
     InstallerEvent::PackageDamaged, View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_EQ(kinds(outcome.events),
                   (std::vector<InstallerEvent>{InstallerEvent::ExtractionStarted, InstallerEvent::PackageDamaged}));
         EXPECT_EQ(outcome.staging, L"") << "no staging folder without a package";
     }},
    {"the staging volume has less room than the package unpacks to",
     [](platform::Win32Api& api) { api.GetDiskFreeSpaceExW = &littleFreeSpace; }, InstallerEvent::PackageDamaged,
     View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_EQ(kinds(outcome.events),
                   (std::vector<InstallerEvent>{InstallerEvent::ExtractionStarted, InstallerEvent::PackageDamaged}));
         EXPECT_TRUE(filesOf(readTree(outcome.staging)).empty()) << "refused before anything was written";
     }},
    {"the thread that writes the files cannot start",
     [](platform::Win32Api& api) { api.beginthreadex = &onlyTheWorkerThread; }, InstallerEvent::PackageDamaged,
     View::PackageDamaged,
     [](const Outcome& outcome) {
         EXPECT_EQ(state().threadCalls, 2);
         EXPECT_EQ(kinds(outcome.events),
                   (std::vector<InstallerEvent>{InstallerEvent::ExtractionStarted, InstallerEvent::PackageDamaged}));
         EXPECT_TRUE(outcome.installed.empty());
     }},
    {"the worker thread cannot start", [](platform::Win32Api& api) { api.beginthreadex = &noThread; },
     InstallerEvent::CopyFailed, View::CopyFailed,
     [](const Outcome& outcome) {
         EXPECT_EQ(kinds(outcome.events), std::vector<InstallerEvent>{InstallerEvent::CopyFailed});
         EXPECT_EQ(outcome.staging, L"");
     }},
};

class InjectedFault : public testing::TestWithParam<FaultCase>
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // As the installer holds it from its start; the logger's file is
        // made as that user.
        holdDesktopUserToken(duplicateShellToken());
        // What lives as long as the process (JUCE's caches and threads, the
        // logger with its thread and file, COM and the shell, the runtime's
        // support for exceptions, the debug-output mutex a failure report
        // opens) comes into being in one untouched installation, one log
        // line, one exception and one debug string before any count.
        TwLogLine("Launcher", __FILE__, __func__, __LINE__) << L"reliability tests start";
        ::OutputDebugStringW(L"reliability tests start");
        try
        {
            throw std::bad_alloc();
        }
        catch (const std::bad_alloc&)
        {
        }
        InstallerApp controller;
        controller.run();
        ScratchFolder warmUp;
        controller.validateInstallDirectory(warmUp.path());
        DeliveredEvents log(DeliveredEvents::Then::handleAsTheInstaller);
        controller.beginInstallFromPage();
        log.untilFinal();
        controller.quitInstaller();
        deliverPosted();
        controller.cleanUp();
        removeInstallationRecords();
    }

    static void TearDownTestSuite()
    {
        juce.reset();
        holdDesktopUserToken({});
    }

    void SetUp() override
    {
        removeInstallationRecords();
        state() = FaultState{};
        shellLinks().clear();
        tableHandles().events.clear();
        tableHandles().keys.clear();
    }

    void TearDown() override { removeInstallationRecords(); }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> InjectedFault::juce;

// What the page shows once the final event was handled: the failure of the
// fault's stage with only the exit button and nothing recorded, or the
// finished view over the whole package.
void expectTheOutcomeOnThePage(const InstallerApp& controller, const FaultCase& fault,
                               const std::wstring& installDirectory, const Tree& package)
{
    const PageView view = readView(controller);
    EXPECT_TRUE(view.closeEnabled);
    switch (fault.view)
    {
        case View::PackageDamaged:
        case View::CopyFailed:
            EXPECT_EQ(view.texts.count(errorText), 1u);
            EXPECT_EQ(view.texts.count(fault.view == View::PackageDamaged ? damagedText : copyFailedText), 1u);
            EXPECT_EQ(view.buttons, std::set<std::wstring>{exitCaption});
            EXPECT_FALSE(anyInstallationValue()) << "a failed installation records nothing";
            EXPECT_FALSE(pathExists(desktopLink()));
            break;
        case View::Finished:
        {
            EXPECT_EQ(view.texts.count(successText), 1u);
            EXPECT_EQ(view.buttons, std::set<std::wstring>{launchCaption});
            Tree installed = filesOf(installedTree(installDirectory));
            EXPECT_EQ(installed.erase(L"installation.record"), 1u) << "no installation record";
            EXPECT_EQ(installed, package) << "the installed files differ from the package";
            EXPECT_TRUE(recordListsTheFiles(installDirectory, package));
            break;
        }
    }
}

// Leaves the installer the way the user would: the exit button, else the
// title bar's close button; then everything the worker posted has arrived.
void leaveAsTheUserWould(InstallerApp& controller)
{
    juce::Button* leave = controller.getMainWindow()->getCloseButton();
    for (juce::Component* child : controller.getMainWindow()->getContent()->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            if (button->isVisible() && exitCaption == button->getButtonText().toWideCharPointer())
                leave = button;
    leave->triggerClick();
    EXPECT_TRUE(dispatchUntil([&] { return controller.getMainWindow() == nullptr; }))
        << "the installer could not be left";
    // Leaving stopped the worker: nothing it posted can come later.
    EXPECT_TRUE(deliverPosted());
}

void expectOneFinalEventAndItLast(const std::vector<RecordedEvent>& events, InstallerEvent finalEvent)
{
    std::vector<InstallerEvent> finals;
    for (const RecordedEvent& event : events)
        if (isFinal(event.event))
            finals.push_back(event.event);
    EXPECT_EQ(finals, std::vector<InstallerEvent>{finalEvent});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, finalEvent) << "an event followed the final one";
}

// No handle of the installer's kinds, no handle opened through the table, no
// shell link and no staging folder outlived the installer.
void expectNothingLeftOpen(const HeldHandles& handlesBefore, const std::wstring& staging,
                           const std::wstring& installDirectory)
{
    std::vector<HeldHandle> opened;
    const auto noneLeft = [&] {
        opened = openedSince(handlesBefore, lastingHandles());
        return std::none_of(opened.begin(), opened.end(), &isTheInstallers);
    };
    EXPECT_TRUE(eventually(noneLeft)) << "handles left open: " << testing::PrintToString(opened);
    EXPECT_EQ(tableHandlesLeft(), "") << "opened through the table and left open";
    for (const auto& link : shellLinks())
        EXPECT_EQ(link->references(), 0u) << "a shell link was not released";
    if (!staging.empty())
    {
        EXPECT_EQ(staging.substr(0, staging.rfind(L'\\')), installDirectory) << "the staging folder is elsewhere";
        EXPECT_FALSE(pathExists(staging)) << "the staging folder outlived the installer";
    }
    EXPECT_TRUE(stagingFolders(installDirectory).empty());
}

TEST_P(InjectedFault, EndsInItsStagesOutcomeWithNothingLeftOpen)
{
    const FaultCase& fault = GetParam();
    const Tree package = filesOf(readTree(besideTest(L"fixtures\\small.expected")));
    ASSERT_FALSE(package.empty());
    ScratchFolder scratch;
    const HeldHandles handlesBefore = lastingHandles();
    ASSERT_FALSE(handlesBefore.empty()) << "the system lists no handles";

    platform::ScopedWin32Override restore;
    state().real = platform::win32();
    trackTableHandles(platform::win32());

    platform::win32().CreateDirectoryW = &recordingStagingFolders;
    std::wstring staging;
    std::wstring installDirectory;
    {
        InstallerApp controller;
        controller.run();
        ASSERT_EQ(controller.validateInstallDirectory(scratch.path()), installDirectoryAccepted);
        installDirectory = controller.getInstallDirectory();
        state().installDirectory = installDirectory;
        fault.inject(platform::win32());

        DeliveredEvents log(DeliveredEvents::Then::handleAsTheInstaller);
        controller.beginInstallFromPage();
        log.untilFinal();
        staging = state().staging;
        fault.details({log.events(), filesOf(installedTree(installDirectory)), staging});

        expectTheOutcomeOnThePage(controller, fault, installDirectory, package);
        leaveAsTheUserWould(controller);
        expectOneFinalEventAndItLast(log.events(), fault.finalEvent);
        controller.cleanUp();
    }
    expectNothingLeftOpen(handlesBefore, staging, installDirectory);
}

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFault, testing::ValuesIn(faultCases));

}  // namespace
