// The installer as shipped, except that it can stop for good at a chosen
// moment of its work, so that a test can end its process from outside right
// there; or list those moments.
//   PLOVIX_PAUSE_AT=<kind>:<n>  once the n-th call of that kind has returned,
//                              the thread that made it writes the marker
//                              PLOVIX_PAUSED names and waits for ever;
//   PLOVIX_MOMENTS=<file>       every such call is appended to the file as
//                              "<kind> <n> <source> -> <target>".
// The kinds: write (a file created for writing), place (a rename, a move, a
// copy or a hard link of a file or folder), record (a registry value set).
#include "app/installer_application.h"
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
std::atomic<long> writes{0};
std::atomic<long> places{0};
std::atomic<long> records{0};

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

// After the call has returned: noted, and perhaps the end of this thread's work.
void reached(const char* kind, std::atomic<long>& counter, const std::wstring& source, const std::wstring& target)
{
    const long n = ++counter;
    if (!momentsFile.empty())
    {
        const std::lock_guard<std::mutex> guard(momentsLock);
        append(momentsFile,
               std::string(kind) + " " + std::to_string(n) + " " + utf8(source) + " -> " + utf8(target) + "\n");
    }
    if (pauseAt.kind != kind || pauseAt.count != n)
        return;
    append(pausedMarker, std::string(kind) + " " + std::to_string(n) + "\n");
    for (;;)
        ::Sleep(INFINITE);
}

HANDLE WINAPI createFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE templateFile)
{
    const HANDLE file = real.CreateFileW(name, access, share, security, disposition, flags, templateFile);
    const bool creates = disposition == CREATE_ALWAYS || disposition == CREATE_NEW;
    if (file != INVALID_HANDLE_VALUE && creates && (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0)
        reached("write", writes, L"", name);
    return file;
}

BOOL WINAPI moveFile(LPCWSTR from, LPCWSTR to)
{
    const BOOL done = real.MoveFileW(from, to);
    if (done)
        reached("place", places, from, to);
    return done;
}

BOOL WINAPI moveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    const BOOL done = real.MoveFileExW(from, to, flags);
    if (done)
        reached("place", places, from, to != nullptr ? to : L"");
    return done;
}

BOOL WINAPI copyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    const BOOL done = real.CopyFileW(from, to, failIfExists);
    if (done)
        reached("place", places, from, to);
    return done;
}

BOOL WINAPI createHardLink(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security)
{
    const BOOL done = real.CreateHardLinkW(link, existing, security);
    if (done)
        reached("place", places, existing, link);
    return done;
}

BOOL WINAPI setFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    const BOOL done = real.SetFileInformationByHandle(file, kind, information, size);
    if (done && kind == FileRenameInfo)
    {
        const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
        reached("place", places, L"(by handle)",
                std::wstring(rename->FileName, rename->FileNameLength / sizeof(wchar_t)));
    }
    return done;
}

LSTATUS WINAPI setValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    const LSTATUS status = real.RegSetValueExW(key, name, reserved, type, data, size);
    if (status == ERROR_SUCCESS)
        reached("record", records, L"", name != nullptr ? name : L"");
    return status;
}

class pausingApplication : public installerApplication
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
        api.CreateFileW = &createFile;
        api.MoveFileW = &moveFile;
        api.MoveFileExW = &moveFileEx;
        api.CopyFileW = &copyFile;
        api.CreateHardLinkW = &createHardLink;
        api.SetFileInformationByHandle = &setFileInformation;
        api.RegSetValueExW = &setValue;
        installerApplication::initialise(commandLine);
    }
};

}  // namespace

START_JUCE_APPLICATION(pausingApplication)
