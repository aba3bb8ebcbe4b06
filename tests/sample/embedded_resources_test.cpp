// The installer's resources, checked in a program that embeds them exactly as
// an installer target does: package, images, icon, version record, manifest.

#include "tests/sample/test_files.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <type_traits>
#include <set>
#include <string>
#include <vector>

namespace
{

using sampletest::productFile;

const WORD chineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
const std::string pngSignature = "\x89PNG\r\n\x1a\n";

// The bytes of a resource of this executable, or an empty string.
std::string resourceBytes(HRSRC found)
{
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(nullptr, found)) : std::string();
}

UINT32 bigEndian32(const std::string& bytes, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (UINT32(p[0]) << 24) | (UINT32(p[1]) << 16) | (UINT32(p[2]) << 8) | UINT32(p[3]);
}

// The chunk types of a PNG, in order.
std::vector<std::string> pngChunks(const std::string& png)
{
    std::vector<std::string> chunks;
    for (size_t at = pngSignature.size(); at + 8 <= png.size(); at += 12 + bigEndian32(png, at))
        chunks.push_back(png.substr(at + 4, 4));
    return chunks;
}

TEST(EmbeddedResourcesTest, PackageIsTheSamplePackageUnderBinary102)
{
    const std::string embedded = resourceBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(102), L"BINARY"));
    const std::string package = testsupport::readFile(productFile(L"package.7z"));

    ASSERT_FALSE(package.empty());
    EXPECT_EQ(embedded.size(), package.size());
    EXPECT_TRUE(embedded == package) << "embedded package differs from the built one";
}

TEST(EmbeddedResourcesTest, ImagesArePalettePngsWithTransparencyInChinese)
{
    struct Case
    {
        int id;
        UINT32 width;
        UINT32 height;
    };
    const Case cases[] = {{103, 38, 46}, {104, 234, 2}, {105, 234, 2}, {106, 20, 20}, {107, 20, 20}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "image " << c.id);
        const std::string png
            = resourceBytes(FindResourceExW(nullptr, L"PNG", MAKEINTRESOURCEW(c.id), chineseSimplified));
        ASSERT_GT(png.size(), 33u);
        ASSERT_EQ(png.substr(0, 8), pngSignature);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(bigEndian32(png, 16), c.width);
        EXPECT_EQ(bigEndian32(png, 20), c.height);
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], 3) << "colour type: palette";
        const auto chunks = pngChunks(png);
        EXPECT_NE(std::find(chunks.begin(), chunks.end(), "tRNS"), chunks.end()) << "no transparency";

        // The loader asks without a language; it must still find the image.
        EXPECT_EQ(resourceBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(c.id), L"PNG")), png);
    }
}

#pragma pack(push, 2)
struct IconGroupHeader
{
    WORD reserved;
    WORD type;
    WORD count;
};
struct IconGroupEntry
{
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)

TEST(EmbeddedResourcesTest, IconGroupHoldsFiveThirtyTwoBitSizes)
{
    const std::string group = resourceBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_GROUP_ICON));
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof(header));
    ASSERT_EQ(header.count, 5);
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + header.count * sizeof(IconGroupEntry));

    std::set<int> sizes;
    for (WORD i = 0; i < header.count; ++i)
    {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        const int size = entry.width == 0 ? 256 : entry.width;
        SCOPED_TRACE(testing::Message() << size << " px");
        sizes.insert(size);
        EXPECT_EQ(entry.bitCount, 32);

        const std::string image = resourceBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(entry.id), RT_ICON));
        ASSERT_EQ(image.size(), entry.bytesInResource);
        if (size == 256)
        {
            EXPECT_EQ(image.substr(0, 8), pngSignature) << "the 256-pixel image is stored as PNG";
            continue;
        }
        BITMAPINFOHEADER bitmap;
        ASSERT_GE(image.size(), sizeof(bitmap));
        std::memcpy(&bitmap, image.data(), sizeof(bitmap));
        EXPECT_EQ(bitmap.biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(bitmap.biBitCount, 32);
        EXPECT_EQ(bitmap.biWidth, size);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
}

class VersionRecord
{
public:
    VersionRecord()
    {
        const std::wstring path = testsupport::thisProgram();
        data.resize(GetFileVersionInfoSizeW(path.c_str(), nullptr));
        if (data.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
            data.clear();
    }

    const VS_FIXEDFILEINFO* fixed() const { return static_cast<const VS_FIXEDFILEINFO*>(query(L"\\")); }

    // A string of the first language the record lists.
    std::wstring text(const std::wstring& key) const
    {
        const auto* translation = static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation"));
        if (!translation)
            return L"<no translation>";
        wchar_t block[64];
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
        const auto* value = static_cast<const wchar_t*>(query(block + key));
        return value ? value : L"<missing>";
    }

private:
    const void* query(const std::wstring& path) const
    {
        void* value = nullptr;
        UINT length = 0;
        if (data.empty() || !VerQueryValueW(data.data(), path.c_str(), &value, &length) || length == 0)
            return nullptr;
        return value;
    }

    std::vector<BYTE> data;
};

TEST(EmbeddedResourcesTest, VersionRecordNamesMakerProductAndVersions)
{
    const VersionRecord record;
    const VS_FIXEDFILEINFO* fixed = record.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(0, 1)));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(MAKELONG(1, 0)));
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(MAKELONG(0, 6)));

    struct Case
    {
        const wchar_t* key;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"CompanyName", L"Tavrenco"},
        {L"ProductName", L"Plovix"},
        {L"ProductVersion", L"0.1.6"},
        {L"FileVersion", L"1.0.0.0"},
        {L"FileDescription", L"Plovix 安装程序"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record.text(c.key), c.value) << c.key;
}

TEST(EmbeddedResourcesTest, ManifestAsksForAdministratorAndCommonControlsSix)
{
    const std::string manifest = resourceBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_MANIFEST));
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);

    // Only an active, valid manifest makes the loader take the side-by-side
    // Common Controls 6 instead of the one in the system folder.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> comctl(LoadLibraryW(L"comctl32.dll"),
                                                                                         &FreeLibrary);
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(comctl.get(), path, MAX_PATH);
    std::wstring loaded = path;
    std::transform(loaded.begin(), loaded.end(), loaded.begin(), ::towlower);
    EXPECT_NE(loaded.find(L"\\winsxs\\"), std::wstring::npos) << loaded;
    EXPECT_NE(loaded.find(L"common-controls"), std::wstring::npos) << loaded;
}

}  // namespace
