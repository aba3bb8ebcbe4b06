// The project's uninstaller as built, except that it can stop for good at a
// chosen moment of its work (tests/support/pause_points.h). The kinds: delete
// (a file or folder set to go through its handle), unrecord (a registry
// value or key deleted), place (a rename, or a deletion asked for at the
// next restart).
#include "app/uninstaller_application.h"
#include "platform/win32_api.h"
#include "tests/support/pause_points.h"

#include <atomic>
#include <string>

namespace
{

testsupport::PausePoints points;
std::atomic<long> deletes{0};
std::atomic<long> unrecords{0};
std::atomic<long> places{0};

const platform::Win32Api& real()
{
    return points.real();
}

// The path a handle opened, for the list.
std::wstring pathOf(HANDLE file)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(file, path, MAX_PATH, 0);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring(L"?");
}

BOOL WINAPI setFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    const std::wstring path = kind == FileDispositionInfo ? pathOf(file) : std::wstring();
    const BOOL done = real().SetFileInformationByHandle(file, kind, information, size);
    // The entry goes once its handle closes, just after.
    if (done && kind == FileDispositionInfo)
        points.reached("delete", deletes, path);
    return done;
}

LSTATUS WINAPI deleteValue(HKEY key, LPCWSTR name)
{
    const LSTATUS status = real().RegDeleteValueW(key, name);
    if (status == ERROR_SUCCESS)
        points.reached("unrecord", unrecords, std::wstring(L"value ") + (name != nullptr ? name : L""));
    return status;
}

LSTATUS WINAPI deleteKey(HKEY key, LPCWSTR name)
{
    const LSTATUS status = real().RegDeleteKeyW(key, name);
    if (status == ERROR_SUCCESS)
        points.reached("unrecord", unrecords, std::wstring(L"key ") + name);
    return status;
}

LSTATUS WINAPI deleteTree(HKEY key, LPCWSTR name)
{
    const LSTATUS status = real().RegDeleteTreeW(key, name);
    if (status == ERROR_SUCCESS)
        points.reached("unrecord", unrecords, std::wstring(L"tree ") + (name != nullptr ? name : L""));
    return status;
}

BOOL WINAPI moveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    const BOOL done = real().MoveFileExW(from, to, flags);
    if (done)
        points.reached("place", places, std::wstring(from) + L" -> " + (to != nullptr ? to : L"(at restart)"));
    return done;
}

class pausingApplication : public uninstallerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        points.start();
        auto& api = platform::win32();
        api.SetFileInformationByHandle = &setFileInformation;
        api.RegDeleteValueW = &deleteValue;
        api.RegDeleteKeyW = &deleteKey;
        api.RegDeleteTreeW = &deleteTree;
        api.MoveFileExW = &moveFileEx;
        uninstallerApplication::initialise(commandLine);
    }
};

}  // namespace

START_JUCE_APPLICATION(pausingApplication)
