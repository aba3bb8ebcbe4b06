#pragma once
// Shared by the file tests: files of a chosen size and folder checks that do
// not go through the code under test.

#include "platform/unique_resource.h"

#include <cstdint>
#include <filesystem>
#include <string>

// A file of `size` bytes made by moving its end, so large sizes cost nothing.
inline bool makeFileOfSize(const std::wstring& path, std::uint64_t size)
{
    platform::UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

inline bool isDirectory(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(path), error);
}
