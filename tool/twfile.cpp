#include "tool/twfile.h"

#include "platform/win32_api.h"
#include "tool/paths.h"

#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tool
{

namespace
{

// One WriteFile or ReadFile call never takes more than this, well inside a
// DWORD.
constexpr std::uint64_t maxCallBytes = 0x2000000;

bool seek(HANDLE file, std::int64_t offset, DWORD method, std::int64_t* newPosition = nullptr)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!platform::win32().SetFilePointerEx(file, distance, &result, method))
        return false;
    if (newPosition != nullptr)
        *newPosition = result.QuadPart;
    return true;
}

}  // namespace

TwFile::TwFile(std::wstring path) : path(std::move(path)) {}

bool TwFile::open(unsigned mode)
{
    close();
    if (path.empty())
        return false;

    DWORD access = 0;
    if (mode & openRead)
        access |= GENERIC_READ;
    if (mode & openWrite)
        access |= GENERIC_WRITE;
    auto& api = platform::win32();
    SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, FALSE};
    handle.reset(api.CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                                 (mode & openWrite) ? OPEN_ALWAYS : OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle)
        return false;
    wasThere = !(mode & openWrite) || api.GetLastError() == ERROR_ALREADY_EXISTS;
    // Opened as itself, a link is never written through. The path is looked
    // at too: Wine opens what a host link names, but lists the link as one.
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!api.GetFileInformationByHandle(handle.get(), &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks != 1
        || isReparsePointPath(path))
    {
        close();
        return false;
    }

    if (mode & openTruncate)
        resize(0);
    if (mode & openAppend)
        platform::win32().SetFilePointer(handle.get(), 0, nullptr, FILE_END);
    return true;
}

void TwFile::close()
{
    handle.reset();
}

std::uint64_t TwFile::size() const
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!platform::win32().GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return failed;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool TwFile::resize(std::uint64_t length)
{
    if (!handle)
        return false;
    std::int64_t position = 0;
    if (!seek(handle.get(), 0, FILE_CURRENT, &position))
        return false;
    const auto newLength = static_cast<std::int64_t>(length);
    if (!seek(handle.get(), newLength, FILE_BEGIN) || !platform::win32().SetEndOfFile(handle.get()))
    {
        seek(handle.get(), position, FILE_BEGIN);
        return false;
    }
    seek(handle.get(), std::min(position, newLength), FILE_BEGIN);
    return true;
}

bool writeWholeFile(const std::wstring& path, const std::string& bytes, const wchar_t* descriptor)
{
    auto& api = platform::win32();
    const std::wstring beside = path + L".new";
    platform::UniqueLocalMemory made;
    if (descriptor != nullptr
        && !api.ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor, SDDL_REVISION_1, made.put(), nullptr))
        return false;
    SECURITY_ATTRIBUTES security = {sizeof(security), made.get(), FALSE};
    {
        // An existing file keeps its own descriptor: one a killed write
        // left goes first, so that this one is made with the one given.
        if (made)
            api.DeleteFileW(beside.c_str());
        const platform::UniqueFile file(api.CreateFileW(beside.c_str(), GENERIC_WRITE, 0, made ? &security : nullptr,
                                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        bool callFailed = false;
        if (!file || writeBounded(file.get(), bytes.data(), bytes.size(), callFailed) != bytes.size()
            || !api.FlushFileBuffers(file.get()))
            return false;
    }
    return api.MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

WholeFileRead readWholeFile(const std::wstring& path, std::uint64_t largest, std::string& bytes)
{
    auto& api = platform::win32();
    const platform::UniqueFile file(api.CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
    {
        const DWORD error = api.GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WholeFileRead::missing
                                                                              : WholeFileRead::unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    LARGE_INTEGER size = {};
    if (!api.GetFileInformationByHandle(file.get(), &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !api.GetFileSizeEx(file.get(), &size)
        || static_cast<std::uint64_t>(size.QuadPart) > largest)
        return WholeFileRead::unreadable;
    std::string read(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!read.empty()
        && (!api.ReadFile(file.get(), read.data(), static_cast<DWORD>(read.size()), &got, nullptr)
            || got != read.size()))
        return WholeFileRead::unreadable;
    bytes = std::move(read);
    return WholeFileRead::read;
}

bool readFileCrc(const std::wstring& path, std::uint64_t& size, std::uint32_t& crc)
{
    auto& api = platform::win32();
    const platform::UniqueFile file(api.CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!file || !api.GetFileInformationByHandle(file.get(), &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;
    std::vector<unsigned char> buffer(1 << 20);
    uLong sum = ::crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    for (;;)
    {
        DWORD got = 0;
        if (!api.ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return false;
        if (got == 0)
            break;
        sum = ::crc32(sum, buffer.data(), got);
        total += got;
    }
    size = total;
    crc = static_cast<std::uint32_t>(sum);
    return true;
}

std::uint64_t writeBounded(HANDLE file, const void* data, std::uint64_t count, bool& callFailed)
{
    const auto* bytes = static_cast<const char*>(data);
    std::uint64_t total = 0;
    callFailed = false;
    while (total < count)
    {
        const auto chunk = static_cast<DWORD>(std::min(count - total, maxCallBytes));
        DWORD written = 0;
        if (!platform::win32().WriteFile(file, bytes + total, chunk, &written, nullptr))
        {
            callFailed = true;
            break;
        }
        if (written == 0)
            break;
        total += written;
    }
    return total;
}

std::uint64_t TwFile::write(const void* data, std::uint64_t count)
{
    if (!handle)
        return failed;
    bool callFailed = false;
    const std::uint64_t total = writeBounded(handle.get(), data, count, callFailed);
    return callFailed && total == 0 ? failed : total;
}

std::uint64_t TwFile::read(void* data, std::uint64_t count)
{
    if (!handle)
        return failed;
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(count, maxCallBytes));
    if (!platform::win32().ReadFile(handle.get(), data, wanted, &got, nullptr))
        return failed;
    return got;
}

bool TwFile::seekToEnd()
{
    return handle && seek(handle.get(), 0, FILE_END);
}

}  // namespace tool
