#pragma once
// A thin file for the logger: open modes as bits, size from the file system,
// writes in bounded chunks. Failure is false, or all bits set for counts.
// One thread at a time per object.

#include "platform/unique_resource.h"
#include "platform/windows_base.h"

#include <cstdint>
#include <string>

namespace tool
{

// Writes `count` bytes in WriteFile calls of at most 32 MiB each, until all
// are written, a call writes nothing, or a call fails (then `callFailed` is
// set). The bytes written.
std::uint64_t writeBounded(HANDLE file, const void* data, std::uint64_t count, bool& callFailed);

// Writes `bytes` beside `path` (its name and ".new"), flushes them to disk
// and renames that file over `path`, so that whatever is read under `path`
// is always a whole file: the earlier one, or this. False when a step fails;
// an earlier file is then as it was. With `descriptor` (SDDL), the file is
// made with it, not with what its folder passes on.
bool writeWholeFile(const std::wstring& path, const std::string& bytes, const wchar_t* descriptor = nullptr);

enum class WholeFileRead
{
    missing,
    read,
    unreadable  // refused, not a plain file (a link), or above `largest`
};
// All of a file of at most `largest` bytes; `bytes` is set only when read.
WholeFileRead readWholeFile(const std::wstring& path, std::uint64_t largest, std::string& bytes);

// The size and CRC-32 (as 7z and zlib compute it) of a plain file's bytes,
// read as itself, never through a link. False when it cannot be read whole.
bool readFileCrc(const std::wstring& path, std::uint64_t& size, std::uint32_t& crc);

class TwFile
{
public:
    static constexpr unsigned openRead = 1;      // GENERIC_READ
    static constexpr unsigned openWrite = 2;     // GENERIC_WRITE; creates a missing file
    static constexpr unsigned openAppend = 4;    // positioned at the end after opening
    static constexpr unsigned openTruncate = 8;  // emptied after opening
    static constexpr std::uint64_t failed = ~std::uint64_t{0};

    explicit TwFile(std::wstring path);

    // Shares reading and writing with other openers, never deleting or
    // renaming. Without openWrite the file must exist. False, and closed,
    // when the path is empty, the file cannot be opened, it is a link (a
    // reparse point), which is never written through, or it has another name
    // too (a hard link), which might be any file of the volume.
    bool open(unsigned mode);
    void close();

    // Whether the file was there before the last open (else open made it).
    bool existed() const { return wasThere; }

    // The file system's size for the path, open or not; `failed` when unknown.
    std::uint64_t size() const;

    // Sets the length and keeps the position unless it was beyond the new end,
    // then it moves to the end. False when closed or when the system refuses;
    // the position is then unchanged.
    bool resize(std::uint64_t length);

    // Bytes written, which is less than count when a call stops early;
    // `failed` when closed or when nothing could be written.
    std::uint64_t write(const void* data, std::uint64_t count);

    // Up to `count` bytes from the position, which moves past them (one call
    // of at most 32 MiB); fewer at the end; `failed` when closed or refused.
    std::uint64_t read(void* data, std::uint64_t count);
    // Moves the position to the end; false when closed.
    bool seekToEnd();

private:
    std::wstring path;
    platform::UniqueFile handle;
    bool wasThere = false;
};

}  // namespace tool
