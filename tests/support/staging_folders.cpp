#include "tests/support/staging_folders.h"

#include <windows.h>

#include <vector>

namespace testsupport
{

std::set<std::wstring> stagingFolders(const std::wstring& directory)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = ::FindFirstFileW((directory + L"\\Install-Plovix-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            names.insert(found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::wstring newStagingFolder(const std::wstring& directory, const std::set<std::wstring>& before)
{
    std::vector<std::wstring> made;
    for (const std::wstring& name : stagingFolders(directory))
        if (before.count(name) == 0)
            made.push_back(name);
    return made.size() == 1 ? directory + L"\\" + made.front() : std::wstring();
}

}  // namespace testsupport
