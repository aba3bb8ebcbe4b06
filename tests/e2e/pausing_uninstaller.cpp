// The project's uninstaller as built, except that it can stop for good at a
// chosen moment of its work, so that a journey can end its process from
// outside right there; or list those moments.
//   PLOVIX_PAUSE_AT=<kind>:<n>  once the n-th call of that kind has returned,
//                              the thread that made it writes the marker
//                              PLOVIX_PAUSED names ("<process id> <kind>
//                              <n> <what>")
//                              and waits for ever;
//   PLOVIX_MOMENTS=<file>       every such call is appended to the file as
//                              "<kind> <n> <what>".
// The kinds: delete (a file or folder set to go through its handle),
// unrecord (a registry value or key deleted), place (a rename, or a deletion
// asked for at the next restart).
#include "app/uninstaller_application.h"
#include "platform/win32_api.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{

platform::Win32Api real;

struct Moment
{
    std::string kind;
    long count = 0;
};

Moment pauseAt;
std::wstring pausedMarker;
std::wstring momentsFile;
std::mutex momentsLock;
std::atomic<long> deletes{0};
std::atomic<long> unrecords{0};
std::atomic<long> places{0};

std::string utf8(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void append(const std::wstring& file, const std::string& line)
{
    const HANDLE out = real.CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    real.WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    real.CloseHandle(out);
}

void reached(const char* kind, std::atomic<long>& counter, const std::wstring& what)
{
    const long n = ++counter;
    if (!momentsFile.empty())
    {
        const std::lock_guard<std::mutex> guard(momentsLock);
        append(momentsFile, std::string(kind) + " " + std::to_string(n) + " " + utf8(what) + "\n");
    }
    if (pauseAt.kind != kind || pauseAt.count != n)
        return;
    append(pausedMarker,
           std::to_string(::GetCurrentProcessId()) + " " + std::string(kind) + " " + std::to_string(n) + " "
               + utf8(what) + "\n");
    for (;;)
        ::Sleep(INFINITE);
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
    const BOOL done = real.SetFileInformationByHandle(file, kind, information, size);
    // The entry goes once its handle closes, just after.
    if (done && kind == FileDispositionInfo)
        reached("delete", deletes, path);
    return done;
}

LSTATUS WINAPI deleteValue(HKEY key, LPCWSTR name)
{
    const LSTATUS status = real.RegDeleteValueW(key, name);
    if (status == ERROR_SUCCESS)
        reached("unrecord", unrecords, std::wstring(L"value ") + (name != nullptr ? name : L""));
    return status;
}

LSTATUS WINAPI deleteKey(HKEY key, LPCWSTR name)
{
    const LSTATUS status = real.RegDeleteKeyW(key, name);
    if (status == ERROR_SUCCESS)
        reached("unrecord", unrecords, std::wstring(L"key ") + name);
    return status;
}

LSTATUS WINAPI deleteTree(HKEY key, LPCWSTR name)
{
    const LSTATUS status = real.RegDeleteTreeW(key, name);
    if (status == ERROR_SUCCESS)
        reached("unrecord", unrecords, std::wstring(L"tree ") + (name != nullptr ? name : L""));
    return status;
}

BOOL WINAPI moveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    const BOOL done = real.MoveFileExW(from, to, flags);
    if (done)
        reached("place", places, std::wstring(from) + L" -> " + (to != nullptr ? to : L"(at restart)"));
    return done;
}

class pausingApplication : public uninstallerApplication
{
public:
    void initialise(const juce::String& commandLine) override
    {
        real = platform::win32();
        const std::wstring at = variable(L"PLOVIX_PAUSE_AT");
        const size_t colon = at.find(L':');
        if (colon != std::wstring::npos)
        {
            pauseAt.kind = utf8(at.substr(0, colon));
            pauseAt.count = std::wcstol(at.c_str() + colon + 1, nullptr, 10);
        }
        pausedMarker = variable(L"PLOVIX_PAUSED");
        momentsFile = variable(L"PLOVIX_MOMENTS");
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
