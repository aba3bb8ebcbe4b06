#include "tests/support/trees.h"

#include "tests/support/files.h"

#include <filesystem>

namespace testsupport
{

Tree readTree(const std::wstring& root)
{
    Tree tree;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root), error))
    {
        std::wstring relative = entry.path().wstring().substr(root.size() + 1);
        for (wchar_t& c : relative)
            c = c == L'/' ? L'\\' : c;
        if (entry.is_directory())
            tree[relative] = std::nullopt;
        else
            tree[relative] = readFile(entry.path().wstring());
    }
    return tree;
}

Tree filesOf(const Tree& tree)
{
    Tree files;
    for (const auto& [path, content] : tree)
        if (content)
            files[path] = content;
    return files;
}

void writeTree(const std::wstring& root, const Tree& tree)
{
    for (const auto& [relative, content] : tree)
    {
        const std::wstring path = root + L'\\' + relative;
        makeTree(path.substr(0, path.find_last_of(L'\\')));
        if (content)
            writeFile(path, *content);
        else
            makeTree(path);
    }
}

Tree installedTree(const std::wstring& directory)
{
    Tree tree;
    for (auto& [path, content] : readTree(directory))
        if (path.rfind(L"Install-Plovix-", 0) != 0)
            tree.emplace(path, content);
    return tree;
}

}  // namespace testsupport
