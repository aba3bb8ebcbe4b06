#include "package/entry_name.h"

#include "tool/file_names.h"

#include <algorithm>
#include <cwchar>

namespace package
{

using tool::endsInDotOrSpace;
using tool::equalsIgnoringAsciiCase;
using tool::isDeviceName;

namespace
{

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A drive ("C:x") has a colon, which hasForbiddenCharacter refuses anywhere.
bool isAbsolute(const std::wstring& path)
{
    return !path.empty() && isSeparator(path[0]);
}

bool hasForbiddenCharacter(const std::wstring& component)
{
    return std::any_of(component.begin(), component.end(),
                       [](wchar_t c) { return c < 0x20 || std::wcschr(L"<>:\"|?*", c) != nullptr; });
}

bool hasRefusedComponent(const std::wstring& name)
{
    size_t begin = 0;
    while (begin <= name.size())
    {
        size_t end = begin;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const std::wstring component = name.substr(begin, end - begin);
        if (hasForbiddenCharacter(component) || endsInDotOrSpace(component) || isDeviceName(component))
            return true;
        begin = end + 1;
    }
    return false;
}

}  // namespace

EntryRedirect redirectOf(const std::wstring& name)
{
    const size_t backslash = name.find(L'\\');
    if (backslash == std::wstring::npos)
        return EntryRedirect::none;
    const std::wstring prefix = name.substr(0, backslash);
    if (equalsIgnoringAsciiCase(prefix, L"appdata"))
        return EntryRedirect::appData;
    if (equalsIgnoringAsciiCase(prefix, L"temp"))
        return EntryRedirect::temp;
    return EntryRedirect::none;
}

bool isSafeEntryName(const std::wstring& name)
{
    if (isAbsolute(name) || hasRefusedComponent(name))
        return false;
    return redirectOf(name) == EntryRedirect::none || !isAbsolute(name.substr(name.find(L'\\') + 1));
}

}  // namespace package
