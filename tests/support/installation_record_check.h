#pragma once
// What an installation's record lists, held against what lies in its
// directory: every file with the size and CRC-32 of its bytes there, and
// exactly the files of the package tree given (the record itself left
// out). Header-only: only programs that link the tool layer include it.

#include "tests/support/trees.h"
#include "tool/install_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <string>

namespace testsupport
{

// `tree`: every file the record must list and no other; its folders are
// not listed.
inline testing::AssertionResult recordListsTheFiles(const std::wstring& directory, const Tree& tree)
{
    const Tree files = filesOf(tree);
    tool::InstallRecord record;
    if (readInstallRecord(directory + L"\\installation.record", record) != tool::RecordRead::read)
        return testing::AssertionFailure()
            << "no installation record that reads in " << testing::PrintToString(directory);
    std::set<std::wstring> listed;
    for (const tool::InstallRecord::File& file : record.files)
    {
        listed.insert(file.path);
        const auto found = files.find(file.path);
        if (found == files.end())
            return testing::AssertionFailure() << "it lists " << testing::PrintToString(file.path) << ", not installed";
        const std::string& bytes = *found->second;
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        if (file.size != bytes.size() || file.crc != crc)
            return testing::AssertionFailure()
                << testing::PrintToString(file.path) << " is listed with size " << file.size << " and CRC " << file.crc
                << ", not " << bytes.size() << " and " << crc;
    }
    for (const auto& [path, bytes] : files)
        if (path != L"installation.record" && listed.count(path) == 0)
            return testing::AssertionFailure() << "it does not list " << testing::PrintToString(path);
    return testing::AssertionSuccess();
}

}  // namespace testsupport
