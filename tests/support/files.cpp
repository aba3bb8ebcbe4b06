#include "tests/support/files.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport
{

std::wstring temporaryFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder(temp, length <= MAX_PATH ? length : 0);
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

bool pathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void makeTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path), ignored);
}

void removeTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

bool writeFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring thisProgram()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring besideTest(const std::wstring& name)
{
    const std::wstring program = thisProgram();
    return program.substr(0, program.rfind(L'\\')) + L"\\" + name;
}

std::wstring windowsPathOf(const char* unixPath)
{
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p != '\0'; ++p)
        path += (*p == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

ScratchFolder::ScratchFolder(const std::wstring& prefix)
{
    static unsigned counter = 0;
    do
        folder = temporaryFolder() + L"\\" + prefix + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
            + std::to_wstring(++counter);
    while (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() == ERROR_ALREADY_EXISTS);
}

ScratchFolder::~ScratchFolder()
{
    removeTree(folder);
}

}  // namespace testsupport
