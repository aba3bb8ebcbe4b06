// The package's version as the controller reads it from the executable's own
// version record, which this program carries as an installer does (the
// sample package's, 0.1.6, with the program's own file version 1.0.0.0 beside
// it); and what a missing or foreign record gives.
#include "platform/win32_api.h"
#include "steps/package_version.h"
#include "tests/support/scoped_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

using steps::readPackageVersion;
using tool::VersionNumber;

namespace
{

HRSRC WINAPI noResource(HMODULE, LPCWSTR, LPCWSTR)
{
    return nullptr;
}

std::string ownRecord()
{
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    return bytes ? std::string(static_cast<const char*>(bytes), ::SizeofResource(nullptr, found)) : std::string();
}

// Where the fixed part's signature and product version lie in the record.
constexpr std::size_t keyAt = 6;
constexpr std::size_t fixedAt = 40;
constexpr std::size_t productVersionAt = fixedAt + 16;

TEST(PackageVersion, ComesFromTheProductVersionOfTheOwnRecord)
{
    const VersionNumber version = readPackageVersion();
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.patch, 6);
}

TEST(PackageVersion, MissingOrForeignRecordGivesZero)
{
    const std::string own = ownRecord();
    ASSERT_GT(own.size(), productVersionAt + 8);

    struct Case
    {
        const char* name;
        std::function<void(std::string&)> change;  // null: no resource at all
        VersionNumber expected;
    };
    const Case cases[] = {
        {"no version record", nullptr, {}},
        {"the record unchanged", [](std::string&) {}, {0, 1, 6}},
        {"another product version",
         [](std::string& r) {
             r[productVersionAt + 2] = 2;  // major: the high word of the first DWORD
             r[productVersionAt] = 9;      // minor: its low word
             r[productVersionAt + 6] = 3;  // patch: the high word of the second
         },
         {2, 9, 3}},
        {"cut before its fixed part ends", [](std::string& r) { r.resize(fixedAt + 51); }, {}},
        {"another key", [](std::string& r) { r[keyAt + 2] = 'X'; }, {}},
        {"a wrong signature", [](std::string& r) { r[fixedAt] ^= 1; }, {}},
        {"a fixed part of another length", [](std::string& r) { r[2] = 48; }, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::ScopedWin32Override override;
        // The record handed out instead of the real one.
        std::string substitute;
        std::optional<testsupport::ScopedFake<&platform::Win32Api::SizeofResource>> substituteSize;
        std::optional<testsupport::ScopedFake<&platform::Win32Api::LockResource>> substituteBytes;
        if (c.change)
        {
            substitute = own;
            c.change(substitute);
            substituteSize.emplace([&](HMODULE, HRSRC) { return static_cast<DWORD>(substitute.size()); });
            substituteBytes.emplace([&](HGLOBAL) { return static_cast<LPVOID>(substitute.data()); });
        }
        else
        {
            platform::win32().FindResourceW = &noResource;
        }
        const VersionNumber version = readPackageVersion();
        EXPECT_EQ(version.major, c.expected.major);
        EXPECT_EQ(version.minor, c.expected.minor);
        EXPECT_EQ(version.patch, c.expected.patch);
    }
}

}  // namespace
