// Runs a Windows program, waits for it and writes its exit code, as Windows
// reports it, to a file, then ends with that code. Wine's server kills a
// process (SIGKILL) whose Unix side is still there about half a second after
// its last thread ended, as it is on a busy machine while the C library and
// the kernel take the process down: the host then sees a killed process
// where Windows saw an exit code. The file keeps the code whatever happens
// to this program's own end.
// Usage: report_exit <code file> <program> [arguments...]   (Windows paths)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{

// One argument as the C runtime of the program started will split it again.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
    {
        std::fwprintf(stderr, L"usage: report_exit <code file> <program> [arguments...]\n");
        return 2;
    }
    std::wstring commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        std::fwprintf(stderr, L"report_exit: cannot start %ls: error %lu\n", argv[2], ::GetLastError());
        return 3;
    }
    ::CloseHandle(process.hThread);
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0
        && ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    if (!ended)
        return 3;

    FILE* file = _wfopen(argv[1], L"w");
    if (file == nullptr || std::fprintf(file, "%lu\n", static_cast<unsigned long>(code)) < 0 || std::fclose(file) != 0)
    {
        std::fwprintf(stderr, L"report_exit: cannot write %ls\n", argv[1]);
        return 3;
    }
    return static_cast<int>(code);
}
