#pragma once

#include <set>
#include <string>

namespace testsupport
{

// The installer makes its staging folders inside the installation
// directory: the names of those in `directory` (Install-Plovix-*). A check
// that none is left should also see one there while the installer runs, or
// in its log (FinishedViewWatch::stagingFolder), or it passes unseen.
std::set<std::wstring> stagingFolders(const std::wstring& directory);

// The full path of the staging folder made in `directory` since `before`
// was listed; empty when there is not exactly one.
std::wstring newStagingFolder(const std::wstring& directory, const std::set<std::wstring>& before);

}  // namespace testsupport
