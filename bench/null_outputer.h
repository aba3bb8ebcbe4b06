#pragma once
// An outputer that stores nothing and counts what it was given, for timing
// the decoding run alone. The SDK has already checked each file's CRC-32
// when an entry reaches it.

#include "package/ioutputer.h"

#include <cstdint>
#include <string>

class NullOutputer final : public IOutputer
{
public:
    bool prepare(std::uint32_t) override { return true; }

    bool writeEntry(const std::wstring&, bool isFolder, const unsigned char*, std::uint32_t& size) override
    {
        ++entries;
        if (!isFolder)
        {
            ++files;
            bytes += size;
        }
        return true;
    }

    bool complete() override { return true; }

    void reportProgress(std::uint32_t, std::uint32_t) override {}

    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
