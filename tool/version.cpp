#include "tool/version.h"

#include "tool/strings.h"

#include <cerrno>
#include <climits>
#include <tuple>
#include <cwchar>
#include <stdexcept>

namespace tool
{

namespace
{

std::int32_t parsePiece(const std::wstring& piece)
{
    const wchar_t* begin = piece.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

}  // namespace

VersionNumber parseVersion(const std::wstring& text)
{
    const std::vector<std::wstring> pieces = splitString(text, L'.', true);
    if (pieces.size() != 3)
        return {};
    return {parsePiece(pieces[0]), parsePiece(pieces[1]), parsePiece(pieces[2])};
}

std::wstring formatVersion(const VersionNumber& version)
{
    return std::to_wstring(version.major) + L'.' + std::to_wstring(version.minor) + L'.'
        + std::to_wstring(version.patch);
}

bool isOlder(const VersionNumber& version, const VersionNumber& than)
{
    return std::tie(version.major, version.minor, version.patch) < std::tie(than.major, than.minor, than.patch);
}

}  // namespace tool
