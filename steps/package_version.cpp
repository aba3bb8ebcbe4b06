#include "steps/package_version.h"

#include "platform/resource.h"
#include "platform/windows_base.h"

#include <cstring>
#include <cwchar>
#include <iterator>

namespace steps
{

using tool::VersionNumber;

namespace
{

// A VS_VERSIONINFO block begins with its length, its value's length and its
// type (three WORDs) and the key "VS_VERSION_INFO" with its NUL; the fixed
// part follows on the next 32-bit boundary.
constexpr std::size_t keyOffset = 3 * sizeof(WORD);
constexpr wchar_t versionKey[] = L"VS_VERSION_INFO";
constexpr std::size_t fixedOffset = (keyOffset + sizeof(versionKey) + 3) & ~std::size_t(3);

}  // namespace

VersionNumber readPackageVersion()
{
    const platform::ResourceBytes record = platform::findResource(VS_VERSION_INFO, RT_VERSION);
    VS_FIXEDFILEINFO fixed;
    if (record.size < fixedOffset + sizeof(fixed))
        return {};
    WORD valueLength = 0;
    std::memcpy(&valueLength, record.data + sizeof(WORD), sizeof(valueLength));
    wchar_t key[std::size(versionKey)];
    std::memcpy(key, record.data + keyOffset, sizeof(key));
    std::memcpy(&fixed, record.data + fixedOffset, sizeof(fixed));
    if (valueLength != sizeof(fixed) || std::wmemcmp(key, versionKey, std::size(versionKey)) != 0
        || fixed.dwSignature != VS_FFI_SIGNATURE)
        return {};
    return {HIWORD(fixed.dwProductVersionMS), LOWORD(fixed.dwProductVersionMS), HIWORD(fixed.dwProductVersionLS)};
}

}  // namespace steps
