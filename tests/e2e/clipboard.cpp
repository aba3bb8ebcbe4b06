// The Windows clipboard of the prefix, for the journeys that enter a path:
// text put there by a Windows program reaches the installer's paste without
// passing through X, whose selection Wine takes in only some time later.
// Usage: clipboard set    puts the UTF-8 text read from standard input there,
//                          with a mark of its own beside it
//        clipboard copied  waits until a program has copied something (which
//                          empties the clipboard, the mark included), prints
//                          the text as UTF-8
// Text goes through standard input, not the command line, whose conversion
// depends on the host's locale. The clipboard's sequence number cannot tell a
// copy: Wine's own clipboard manager changes it after each change.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace
{

constexpr DWORD pollMilliseconds = 50;
constexpr wchar_t markFormat[] = L"Plovix journey clipboard mark";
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
    const UINT mark = ::RegisterClipboardFormatW(markFormat);
    // The system owns the memory once it is set; only the mark's presence counts.
    const bool set = mark != 0 && ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set)
        ::GlobalFree(memory);
    const bool marked = set && ::SetClipboardData(mark, ::GlobalAlloc(GMEM_MOVEABLE, 1)) != nullptr;
    ::CloseClipboard();
    return marked ? 0 : 1;
}

int printCopied()
{
    const UINT mark = ::RegisterClipboardFormatW(markFormat);
    DWORD waited = 0;
    while (mark == 0 || ::IsClipboardFormatAvailable(mark))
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
    if (argc == 2 && std::wcscmp(argv[1], L"copied") == 0)
        return printCopied();
    std::fwprintf(stderr, L"usage: clipboard set < text | clipboard copied\n");
    return 2;
}
