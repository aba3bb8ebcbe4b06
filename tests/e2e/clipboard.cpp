// The Windows clipboard of the prefix, for the journeys that enter a path:
// text put there by a Windows program reaches the installer's paste without
// passing through X, whose selection Wine takes in only some time later.
// Usage: clipboard set            puts the UTF-8 text read from standard input
//                                  there, prints the clipboard's sequence number
//        clipboard after <number>  waits until the clipboard changed after that
//                                  number (a copy made since), prints its text
//                                  as UTF-8
// Text goes through standard input, not the command line, whose conversion
// depends on the host's locale.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace
{

constexpr DWORD pollMilliseconds = 50;
// Only a hang reaches it.
constexpr DWORD longestWait = 60000;

bool openClipboard()
{
    // Another program may hold it for a moment.
    for (DWORD waited = 0; waited < longestWait; waited += pollMilliseconds)
    {
        if (::OpenClipboard(nullptr))
            return true;
        ::Sleep(pollMilliseconds);
    }
    return false;
}

std::wstring standardInput()
{
    std::string utf8;
    char chunk[4096];
    for (size_t read; (read = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0;)
        utf8.append(chunk, read);
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

int put(const std::wstring& text)
{
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        return 1;
    std::memcpy(::GlobalLock(memory), text.c_str(), bytes);
    ::GlobalUnlock(memory);
    if (!openClipboard())
    {
        ::GlobalFree(memory);
        return 1;
    }
    // The system owns the memory once it is set.
    const bool set = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set)
        ::GlobalFree(memory);
    const DWORD sequence = ::GetClipboardSequenceNumber();
    ::CloseClipboard();
    if (!set)
        return 1;
    std::printf("%lu\n", static_cast<unsigned long>(sequence));
    return 0;
}

int printAfter(DWORD sequence)
{
    DWORD waited = 0;
    while (::GetClipboardSequenceNumber() == sequence)
    {
        if (waited >= longestWait)
            return 1;
        ::Sleep(pollMilliseconds);
        waited += pollMilliseconds;
    }
    if (!openClipboard())
        return 1;
    std::wstring text;
    if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT))
    {
        text = static_cast<const wchar_t*>(::GlobalLock(data));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                          nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"set") == 0)
        return put(standardInput());
    if (argc == 3 && std::wcscmp(argv[1], L"after") == 0)
        return printAfter(std::wcstoul(argv[2], nullptr, 10));
    std::fwprintf(stderr, L"usage: clipboard set < text | clipboard after <sequence number>\n");
    return 2;
}
