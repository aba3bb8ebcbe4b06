#pragma once
// An outputer that stores nothing and counts what it was given, for timing
// the decoding run alone. The driver has already checked each file's CRC-32
// when it closes the entry.

#include "package/ioutputer.h"

#include <cstdint>
#include <string>

class NullOutputer final : public package::IOutputer
{
public:
    bool prepare(std::uint64_t) override { return true; }

    bool openEntry(const std::wstring&, bool isFolder) override
    {
        ++entries;
        files += isFolder ? 0 : 1;
        return true;
    }

    bool writeData(const unsigned char*, std::uint32_t size) override
    {
        bytes += size;
        return true;
    }

    bool closeEntry() override { return true; }

    bool complete() override { return true; }

    void reportProgress(std::uint32_t, std::uint32_t) override {}

    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
