#pragma once
// Where the extraction driver puts each archive entry. Called on the thread
// that runs the decoding run; entries arrive in archive order.

#include <cstdint>
#include <string>

struct IOutputer
{
    // Hooks around a run, taking a value no implementation uses; the
    // extraction driver calls neither prepare nor complete.
    virtual bool prepare(std::uint32_t argument) = 0;

    // Stores one entry. `data` holds `size` bytes for a file and is
    // meaningless for a folder (size 0). False when the entry is not on disk.
    virtual bool writeEntry(const std::wstring& name, bool isFolder, const unsigned char* data,
                            std::uint32_t& size) = 0;

    virtual bool complete() = 0;

    // After each stored entry: its 0-based index and the number of entries.
    virtual void reportProgress(std::uint32_t current, std::uint32_t total) = 0;

protected:
    // Never deleted through the interface.
    ~IOutputer() = default;
};
