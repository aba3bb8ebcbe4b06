#pragma once
// Product version numbers. Version texts are compared only after a
// parse/format round trip, never as raw text.

#include <cstdint>
#include <string>

namespace tool
{

struct VersionNumber
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
};

// "a.b.c" (empty pieces skipped) read like wcstol: leading blanks and a sign
// allowed, reading stops at the first non-digit. Any other number of pieces
// gives 0.0.0. Throws std::invalid_argument("invalid stoi argument") for a
// piece that does not begin with a number and std::out_of_range("stoi
// argument out of range") for one beyond 32 bits.
VersionNumber parseVersion(const std::wstring& text);

std::wstring formatVersion(const VersionNumber& version);

// Major first, then minor, then patch.
bool isOlder(const VersionNumber& version, const VersionNumber& than);

}  // namespace tool
