#include "tool/strings.h"

#include "platform/win32_api.h"

namespace tool
{

namespace
{

std::wstring toWide(UINT codePage, const char* text, int length)
{
    if (text == nullptr || length == 0)
        return {};
    const int needed = platform::win32().MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring result(static_cast<size_t>(needed), L'\0');
    const int written = platform::win32().MultiByteToWideChar(codePage, 0, text, length, result.data(), needed);
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    // Measured up to the NUL, the count includes it; the string keeps its own.
    if (length < 0 && !result.empty() && result.back() == L'\0')
        result.pop_back();
    return result;
}

}  // namespace

std::wstring ansiToWide(const char* text, int length)
{
    return toWide(CP_ACP, text, length);
}

std::wstring ansiToWide(const std::string& text)
{
    return toWide(CP_ACP, text.data(), static_cast<int>(text.size()));
}

std::wstring utf8ToWide(const char* text, int length)
{
    return toWide(CP_UTF8, text, length);
}

std::wstring utf8ToWide(const std::string& text)
{
    return toWide(CP_UTF8, text.data(), static_cast<int>(text.size()));
}

std::string wideToUtf8(const wchar_t* text, int length)
{
    if (text == nullptr || length == 0)
        return {};
    const int needed = platform::win32().WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string result(static_cast<size_t>(needed), '\0');
    const int written
        = platform::win32().WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), needed, nullptr, nullptr);
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    if (length < 0 && !result.empty() && result.back() == '\0')
        result.pop_back();
    return result;
}

std::string wideToUtf8(const std::wstring& text)
{
    return wideToUtf8(text.data(), static_cast<int>(text.size()));
}

std::vector<std::wstring> splitString(const std::wstring& text, wchar_t delimiter, bool skipEmpty)
{
    std::vector<std::wstring> pieces;
    size_t begin = 0;
    for (;;)
    {
        const size_t end = text.find(delimiter, begin);
        std::wstring piece = text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        if (!piece.empty() || !skipEmpty)
            pieces.push_back(std::move(piece));
        if (end == std::wstring::npos)
            break;
        begin = end + 1;
    }
    // The whole text stands as the one piece even when skipping would drop it.
    if (pieces.empty() && text.find(delimiter) == std::wstring::npos)
        pieces.push_back(text);
    return pieces;
}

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

std::wstring replaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement)
{
    std::wstring result = text;
    if (pattern.empty())
        return result;
    for (size_t pos = result.find(pattern); pos != std::wstring::npos; pos = result.find(pattern, pos + pattern.size()))
        result.replace(pos, pattern.size(), replacement);
    return result;
}

bool endsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace tool
