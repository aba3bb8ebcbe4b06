#pragma once
// What a pausing build of one of the programs shares: it can stop for good
// at a chosen moment of its work, so that a journey can end its process from
// outside right there; or list those moments.
//   PLOVIX_PAUSE_AT=<kind>:<n>  once the n-th call of that kind has returned,
//                              the thread that made it writes the marker
//                              PLOVIX_PAUSED names ("<process id> <kind> <n>
//                              <what>") and waits for ever;
//   PLOVIX_MOMENTS=<file>       every such call is appended to the file as
//                              "<kind> <n> <what>".
// The program's seam entries call reached() after the real call returned;
// they last the whole process, so the state is the process's.

#include "platform/win32_api.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace testsupport
{

class PausePoints
{
public:
    // Keeps the table as the program has it, before any entry is replaced,
    // and reads the variables.
    void start()
    {
        table = platform::win32();
        const std::wstring at = variable(L"PLOVIX_PAUSE_AT");
        const size_t colon = at.find(L':');
        if (colon != std::wstring::npos)
        {
            pauseKind = utf8(at.substr(0, colon));
            pauseCount = std::wcstol(at.c_str() + colon + 1, nullptr, 10);
        }
        pausedMarker = variable(L"PLOVIX_PAUSED");
        momentsFile = variable(L"PLOVIX_MOMENTS");
    }

    const platform::Win32Api& real() const { return table; }

    // The call of `kind` that `counter` counts has returned: noted, and
    // perhaps the end of this thread's work.
    void reached(const char* kind, std::atomic<long>& counter, const std::wstring& what)
    {
        const long n = ++counter;
        const std::string line = std::string(kind) + " " + std::to_string(n) + " " + utf8(what) + "\n";
        if (!momentsFile.empty())
        {
            const std::lock_guard<std::mutex> guard(momentsLock);
            append(momentsFile, line);
        }
        if (pauseKind != kind || pauseCount != n)
            return;
        append(pausedMarker, std::to_string(::GetCurrentProcessId()) + " " + line);
        for (;;)
            ::Sleep(INFINITE);
    }

private:
    static std::string utf8(const std::wstring& text)
    {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string out(size > 0 ? size - 1 : 0, '\0');
        if (size > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
        return out;
    }

    static std::wstring variable(const wchar_t* name)
    {
        wchar_t value[1024] = {};
        const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
        return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
    }

    void append(const std::wstring& file, const std::string& line) const
    {
        const HANDLE out = table.CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        table.WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        table.CloseHandle(out);
    }

    platform::Win32Api table;
    std::string pauseKind;
    long pauseCount = 0;
    std::wstring pausedMarker;
    std::wstring momentsFile;
    std::mutex momentsLock;
};

}  // namespace testsupport
