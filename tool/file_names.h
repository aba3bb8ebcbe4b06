#pragma once
// Names that Windows reads as something other than the file or folder they
// spell. Pure, without a system call or a locale, so that it also builds
// where Windows is not (the extraction driver is fuzzed natively).

#include <string>

namespace tool
{

// Only A to Z fold; `lower` is given in lower case.
inline bool equalsIgnoringAsciiCase(const std::wstring& text, const wchar_t* lower)
{
    size_t i = 0;
    for (; i < text.size() && lower[i] != L'\0'; ++i)
    {
        const wchar_t c = text[i];
        const wchar_t folded = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        if (folded != lower[i])
            return false;
    }
    return i == text.size() && lower[i] == L'\0';
}

// Windows drops them and opens another name: "a.exe." is "a.exe", ".." the
// parent folder.
inline bool endsInDotOrSpace(const std::wstring& name)
{
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

// Windows opens a device, not a file or folder, for a path component that
// names one, whatever extension follows: "C:\Apps\nul.txt" is written
// nowhere, "com1" goes to a serial port (under Wine, /dev/ttyS0). CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9 (also with the
// superscript digits 1 to 3), in any case.
inline bool isDeviceName(const std::wstring& name)
{
    std::wstring base = name.substr(0, name.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"})
        if (equalsIgnoringAsciiCase(base, device))
            return true;
    if (base.size() != 4)
        return false;
    const std::wstring kind = base.substr(0, 3);
    const wchar_t number = base[3];
    const bool numbered
        = (number >= L'1' && number <= L'9') || number == L'\u00B9' || number == L'\u00B2' || number == L'\u00B3';
    return numbered && (equalsIgnoringAsciiCase(kind, L"com") || equalsIgnoringAsciiCase(kind, L"lpt"));
}

}  // namespace tool
