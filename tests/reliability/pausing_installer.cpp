// The installer as shipped, except that it can stop for good at a chosen
// moment of its work (tests/support/pause_points.h), each listed as
// "<source> -> <target>". The kinds: write (a file created for writing),
// place (a rename, a move, a copy or a hard link of a file or folder),
// record (a registry value set).
#include "app/installer_application.h"
#include "platform/win32_api.h"
#include "tests/support/pause_points.h"

#include <atomic>
#include <string>

namespace
{

// The replacements call the system through this object, so what it hands back must be the
// functions from before initialise swaps the table. A table already swapped would make each
// replacement call itself without end.
testsupport::PausePoints points;
// One count for each kind, so that a moment can be told by its kind and its place in that kind's
// own order. They are atomic because file calls may come from several threads.
std::atomic<long> writes{0};
std::atomic<long> places{0};
std::atomic<long> records{0};

const platform::Win32Api& real()
{
    return points.real();
}

// Where a kind has no source the text begins with the arrow: creating C:\a is reported as " ->
// C:\a".
void reached(const char* kind, std::atomic<long>& counter, const std::wstring& source, const std::wstring& target)
{
    points.reached(kind, counter, source + L" -> " + target);
}

HANDLE WINAPI createFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE templateFile)
{
    const HANDLE file = real().CreateFileW(name, access, share, security, disposition, flags, templateFile);
    // Opening with OPEN_ALWAYS, OPEN_EXISTING or TRUNCATE_EXISTING passes through uncounted.
    const bool creates = disposition == CREATE_ALWAYS || disposition == CREATE_NEW;
    if (file != INVALID_HANDLE_VALUE && creates && (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0)
        reached("write", writes, L"", name);
    return file;
}

BOOL WINAPI moveFile(LPCWSTR from, LPCWSTR to)
{
    const BOOL done = real().MoveFileW(from, to);
    if (done)
        reached("place", places, from, to);
    return done;
}

BOOL WINAPI moveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    const BOOL done = real().MoveFileExW(from, to, flags);
    // MoveFileExW takes a null target for a deletion at the next restart, and a wstring must not
    // be built from null.
    if (done)
        reached("place", places, from, to != nullptr ? to : L"");
    return done;
}

BOOL WINAPI copyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    const BOOL done = real().CopyFileW(from, to, failIfExists);
    if (done)
        reached("place", places, from, to);
    return done;
}

BOOL WINAPI createHardLink(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security)
{
    const BOOL done = real().CreateHardLinkW(link, existing, security);
    // The API takes the new link first, so the two are turned round to read from existing file to
    // new name.
    if (done)
        reached("place", places, existing, link);
    return done;
}

BOOL WINAPI setFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    const BOOL done = real().SetFileInformationByHandle(file, kind, information, size);
    if (done && kind == FileRenameInfo)
    {
        // FileNameLength counts bytes and the name need not end in a null: 20 bytes are 10
        // characters. The handle alone does not tell the old path, hence the fixed source text.
        const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
        reached("place", places, L"(by handle)",
                std::wstring(rename->FileName, rename->FileNameLength / sizeof(wchar_t)));
    }
    return done;
}

LSTATUS WINAPI setValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    const LSTATUS status = real().RegSetValueExW(key, name, reserved, type, data, size);
    if (status == ERROR_SUCCESS)
        reached("record", records, L"", name != nullptr ? name : L"");
    return status;
}

class pausingApplication : public installerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        // Started before the table is changed and before the installer does any work.
        points.start();
        auto& api = platform::win32();
        api.CreateFileW = &createFile;
        api.MoveFileW = &moveFile;
        api.MoveFileExW = &moveFileEx;
        api.CopyFileW = &copyFile;
        api.CreateHardLinkW = &createHardLink;
        api.SetFileInformationByHandle = &setFileInformation;
        api.RegSetValueExW = &setValue;
        // Comes last, so that whatever the installer does from its first step on already goes
        // through the replacements.
        installerApplication::initialise(commandLine);
    }
};

}  // namespace

START_JUCE_APPLICATION(pausingApplication)
