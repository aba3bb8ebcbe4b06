// The entry-name check lowers names with tool/strings' toLowerCopy, whose
// file also holds the Win32 text conversions and so does not build here.
// This is the same contract (A to Z only), for the native build alone.
#include "tool/strings.h"

std::wstring toLowerCopy(const std::wstring& text)
{
    std::wstring result = text;
    for (wchar_t& c : result)
    {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return result;
}
