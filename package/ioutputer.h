#pragma once
// Where the extraction driver puts each archive entry. Called on one thread
// at a time (the decoding run's, or a writer's it hands them to); entries
// arrive in archive order, a file's bytes in pieces as they are decoded.

#include <cstdint>
#include <string>

namespace package
{

struct IOutputer
{
    // Once, after the archive has been opened and before any entry, with the
    // unpacked size of all its files. False refuses the whole package.
    virtual bool prepare(std::uint64_t unpackedSize) = 0;

    // Starts an entry: a folder is made, a file is created empty. False
    // when it cannot be.
    virtual bool openEntry(const std::wstring& name, bool isFolder) = 0;

    // Appends to the file just opened. False when the bytes are not on disk.
    virtual bool writeData(const unsigned char* data, std::uint32_t size) = 0;

    // The entry is complete and its checksum matched. True when it is on
    // disk; only then does it count as written.
    virtual bool closeEntry() = 0;

    // After the last entry, on every path, also when an entry was left open:
    // true when every entry handed over so far is on disk.
    virtual bool complete() = 0;

    // After each written entry: its 0-based index and the number of entries.
    virtual void reportProgress(std::uint32_t current, std::uint32_t total) = 0;

protected:
    // Never deleted through the interface.
    ~IOutputer() = default;
};

}  // namespace package
