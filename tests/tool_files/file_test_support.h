#pragma once
// Shared by the file tests: a scratch folder per test and whole-file reads
// and writes that do not go through the code under test.

#include "platform/unique_resource.h"

#include <cstdint>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder under the temporary folder, removed with its contents.
class ScratchDir
{
public:
    ScratchDir()
    {
        static int counter = 0;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do
            root = base / (L"plovix-tool-files-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                           std::to_wstring(++counter));
        while (std::filesystem::exists(root));
        std::filesystem::create_directories(root);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder itself, or a path below it; always with backslashes.
    std::wstring path(const std::wstring& relative = {}) const
    {
        std::wstring full = root.wstring();
        if (!relative.empty())
            full += L'\\' + relative;
        return full;
    }

private:
    std::filesystem::path root;
};

inline void writeBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

inline bool pathExists(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}
