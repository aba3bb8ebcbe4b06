// The decoding run against a header that states more than it should: a folder
// of 1 GiB and 1 MiB of zeros, encoded for real, so that only its size is
// wrong for the installer. The run must fail before anything is decoded or
// handed on, whatever memory this machine could give.
#include "package/cmeminstream.h"
#include "package/extract_archive.h"
#include "package/ioutputer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::vector<Byte> fixture(const std::wstring& name)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring file = path;
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"fixtures\\" + name;
    std::ifstream in(file.c_str(), std::ios::binary);
    return std::vector<Byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CountingOutputer final : public IOutputer
{
public:
    bool prepare(std::uint32_t) override { return true; }
    bool writeEntry(const std::wstring&, bool, const unsigned char*, std::uint32_t&) override
    {
        ++entries;
        return true;
    }
    bool complete() override { return true; }
    void reportProgress(std::uint32_t, std::uint32_t) override {}

    int entries = 0;
};

TEST(DriverLimits, AFolderAboveOneGibibyteFailsBeforeAnythingIsHandedOn)
{
    const std::vector<Byte> archive = fixture(L"oversized.7z");
    ASSERT_GT(archive.size(), 0u);

    CMemInStream stream(archive.data(), static_cast<std::uint32_t>(archive.size()));
    CountingOutputer outputer;
    EXPECT_FALSE(extractArchive(&stream.vt, outputer));
    EXPECT_EQ(outputer.entries, 0);
}

TEST(DriverLimits, TheProductLikePackageStaysWellInside)
{
    const std::vector<Byte> archive = fixture(L"small.7z");
    ASSERT_GT(archive.size(), 0u);

    CMemInStream stream(archive.data(), static_cast<std::uint32_t>(archive.size()));
    CountingOutputer outputer;
    EXPECT_TRUE(extractArchive(&stream.vt, outputer));
    EXPECT_EQ(outputer.entries, 9);
}

} // namespace
