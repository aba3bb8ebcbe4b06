#include "package/entry_name.h"

#include <algorithm>

namespace
{

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isAbsolute(const std::wstring& path)
{
    if (!path.empty() && isSeparator(path[0]))
        return true;
    if (path.size() < 2 || path[1] != L':')
        return false;
    const wchar_t drive = path[0];
    return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
}

bool isParentComponent(const std::wstring& component)
{
    if (component.find_first_not_of(L". ") != std::wstring::npos)
        return false;
    return std::count(component.begin(), component.end(), L'.') >= 2;
}

bool hasParentComponent(const std::wstring& name)
{
    size_t begin = 0;
    while (begin <= name.size())
    {
        size_t end = begin;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (isParentComponent(name.substr(begin, end - begin)))
            return true;
        begin = end + 1;
    }
    return false;
}

// Only A to Z fold, as in the disk output's comparison; no locale or system
// call, so the check also builds where Windows is not.
bool equalsIgnoringAsciiCase(const std::wstring& text, const wchar_t* lower)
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

// The disk output's redirect words, compared as it compares them.
bool hasRedirectPrefix(const std::wstring& name)
{
    const size_t backslash = name.find(L'\\');
    if (backslash == std::wstring::npos)
        return false;
    const std::wstring prefix = name.substr(0, backslash);
    return equalsIgnoringAsciiCase(prefix, L"appdata") || equalsIgnoringAsciiCase(prefix, L"temp");
}

} // namespace

bool isSafeEntryName(const std::wstring& name)
{
    if (isAbsolute(name) || hasParentComponent(name))
        return false;
    return !hasRedirectPrefix(name) || !isAbsolute(name.substr(name.find(L'\\') + 1));
}
