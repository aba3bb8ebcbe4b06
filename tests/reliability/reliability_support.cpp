/*
 * Reads the state that tests compare before and after an installer run, and sets or clears what an
 * installation records. For leaks, a test takes lastingHandles() twice and passes both to
 * openedSince, which relies on the order the multisets keep. readView copies the visible page into
 * plain strings, so its result stays valid after the window has gone. The record functions work on
 * the real registry and the real shortcut folders, so a test that uses them changes the machine it
 * runs on.
 */
#include "tests/reliability/reliability_support.h"
#include "tests/support/files.h"
#include "tests/support/shortcut_places.h"

#include "installer/installer_app.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>

using installer::InstallerApp;

namespace reliability
{
namespace
{

// Lies outside makerKey, so it has to be deleted by itself; the product and version keys go with
// makerKey's tree.
constexpr wchar_t uninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix";
constexpr wchar_t makerKey[] = L"Software\\Tavrenco";
constexpr wchar_t productKey[] = L"Software\\Tavrenco\\Plovix";
constexpr wchar_t versionKey[] = L"Software\\Tavrenco\\Plovix\\version";

bool hasValue(HKEY root, const wchar_t* key, const wchar_t* name)
{
    // With no buffers the call only answers whether the value exists, whatever its type.
    return ::RegGetValueW(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// SystemHandleInformation's entries, as ntdll lays them out.
struct HandleEntry
{
    // The fields up to the pointer take 4 + 1 + 1 + 2 bytes, which puts it at offset 8 in 32-bit
    // and 64-bit builds alike. Changing a width here would misread the whole list.
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};

struct HandleList
{
    ULONG count;
    // Stands for `count` entries that follow one another in the caller's buffer, not for a single
    // one.
    HandleEntry entries[1];
};

constexpr auto systemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
constexpr auto objectNameInformation = static_cast<OBJECT_INFORMATION_CLASS>(1);
constexpr NTSTATUS infoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The type's or the object's name, which both begin with a UNICODE_STRING;
// empty when the system gives none.
std::wstring objectText(HANDLE handle, OBJECT_INFORMATION_CLASS what)
{
    // Aligned for the UNICODE_STRING at its start, whose Buffer points to characters further on in
    // this same array. The text must therefore be copied out before returning. A name that does
    // not fit makes the query fail and gives an empty text.
    alignas(8) unsigned char text[4096] = {};
    if (::NtQueryObject(handle, what, text, sizeof(text), nullptr) != 0)
        return {};
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(text);
    // Length is in bytes.
    return name->Buffer == nullptr ? std::wstring() : std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

}  // namespace

std::set<std::wstring> folderNames(const std::wstring& parent)
{
    std::set<std::wstring> names;
    std::error_code error;
    // With the error code passed in, a parent that does not exist gives an empty set instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(parent), error))
        if (entry.is_directory())
            names.insert(entry.path().filename().wstring());
    return names;
}

std::ostream& operator<<(std::ostream& out, const HeldHandle& handle)
{
    const std::wstring text = handle.kind + L" " + handle.name;
    // One UTF-16 unit needs at most 3 bytes in UTF-8, so the conversion fits and the string is
    // then cut to what was written. "File é" has 6 units, gets 18 bytes and keeps 7.
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(
        static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                                                  static_cast<int>(utf8.size()), nullptr, nullptr)));
    return out << utf8;
}

HeldHandles lastingHandles()
{
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status;
    // The list covers the whole system and can grow between two calls, so the buffer doubles from
    // 1 MiB until one call succeeds or fails for another reason.
    while ((status = ::NtQuerySystemInformation(systemHandleInformation, buffer.data(),
                                                static_cast<ULONG>(buffer.size()), &needed))
           == infoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    HeldHandles handles;
    if (status != 0)
        return handles;

    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    const ULONG self = ::GetCurrentProcessId();
    for (ULONG i = 0; i < list->count; ++i)
    {
        // A handle's value means something only in the process that owns it.
        if (list->entries[i].ownerProcessId != self)
            continue;
        const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(list->entries[i].value));
        const std::wstring kind = objectText(handle, ObjectTypeInformation);
        // A handle that can no longer be queried, such as one closed since the list was taken, has
        // no kind and is skipped.
        if (kind.empty())
            continue;
        DWORD exitCode = 0;
        // A thread whose exit code cannot be read is kept, like one that has ended.
        if (kind == L"Event"
            || (kind == L"Thread" && ::GetExitCodeThread(handle, &exitCode) && exitCode == STILL_ACTIVE))
            continue;
        const bool named = kind != L"Thread" && kind != L"Process" && kind != L"Token";
        handles.insert({kind, named ? objectText(handle, objectNameInformation) : L""});
    }
    return handles;
}

std::vector<HeldHandle> openedSince(const HeldHandles& before, const HeldHandles& after)
{
    std::vector<HeldHandle> opened;
    // Equal handles are counted: one "File a" before and two after give one opened. Handles closed
    // in between do not appear.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(opened));
    return opened;
}

PageView readView(const InstallerApp& controller)
{
    PageView view;
    const MainWindow* window = controller.getMainWindow();
    // Without a window the view has no texts and its close button counts as disabled.
    if (window == nullptr)
        return view;
    for (juce::Component* child : window->getContent()->getChildren())
    {
        // Only direct children of the content are looked at, each by its own visible flag.
        if (!child->isVisible())
            continue;
        if (const auto* label = dynamic_cast<const juce::Label*>(child))
            view.texts.insert(label->getText().toWideCharPointer());
        else if (const auto* button = dynamic_cast<const juce::TextButton*>(child))
            view.buttons.insert(button->getButtonText().toWideCharPointer());
    }
    // getCloseButton is not const in JUCE; the cast serves only to read the button's state.
    const juce::Button* close = const_cast<MainWindow*>(window)->getCloseButton();
    view.closeEnabled = close != nullptr && close->isEnabled();
    return view;
}

void recordInstallPath(const std::wstring& path)
{
    // The size of a REG_SZ includes its terminating null: "C:\A" is 4 characters and takes 10
    // bytes.
    const auto bytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", REG_SZ, path.c_str(), bytes);
}

void removeInstallationRecords()
{
    // Results are ignored on purpose of use: with nothing installed there is nothing to delete,
    // and the call must still go through.
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        ::RegDeleteTreeW(root, makerKey);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, uninstallKey);
    ::DeleteFileW(testsupport::desktopLink().c_str());
    testsupport::removeTree(testsupport::programsFolder() + L"\\Tavrenco");
}

bool anyInstallationValue()
{
    // One value under either root is enough; shortcuts are not considered.
    bool any = hasValue(HKEY_LOCAL_MACHINE, uninstallKey, L"DisplayName")
        || hasValue(HKEY_LOCAL_MACHINE, productKey, L"InstallPath");
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        any = any || hasValue(root, versionKey, L"current") || hasValue(root, versionKey, L"LastCheckTime");
    return any;
}

}  // namespace reliability
