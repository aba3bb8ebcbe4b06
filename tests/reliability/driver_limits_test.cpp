// The decoding run against a header that states more than it should: a folder
// of 1 GiB and 1 MiB of zeros, encoded for real, so that only its size is
// wrong for the installer. The run must fail before anything is decoded or
// handed on, whatever memory this machine could give.
#include "package/cmeminstream.h"
#include "package/extract_archive.h"
#include "package/ioutputer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<Byte> fixture(const std::wstring& name)
{
    const std::string bytes = testsupport::readFile(testsupport::besideTest(L"fixtures\\" + name));
    return std::vector<Byte>(bytes.begin(), bytes.end());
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
