#pragma once
// File trees as a test writes and compares them.

#include <map>
#include <optional>
#include <string>

namespace testsupport
{

// Relative path (backslashes) -> content; folders have none.
using Tree = std::map<std::wstring, std::optional<std::string>>;

// Everything below `root`.
Tree readTree(const std::wstring& root);

// Folders left out of a tree.
Tree filesOf(const Tree& tree);

// Writes `tree` below `root`, making the folders on the way.
void writeTree(const std::wstring& root, const Tree& tree);

// What an installation directory holds, its staging folders left out.
Tree installedTree(const std::wstring& directory);

}  // namespace testsupport
