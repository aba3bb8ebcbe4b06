#pragma once
// What runs that were ended hard left behind: their staging folders. A run
// still alive holds its own without delete sharing, so a folder that can be
// taken for deleting is one no live installer uses. On the worker, before a
// run makes its own.

#include <string>

namespace package
{

// In `directory`, an installation directory the caller holds as trusted:
// each staging folder of `productName` that no live installer holds is
// taken; where its journal says a switch began and did not finish, what the
// switch changed is put back (placement.h); then the folder is removed. One
// whose journal cannot be read, or whose switch cannot be put back, stays
// for a later run. Each is logged. The number of folders removed.
int recoverLeftoverStaging(const std::wstring& directory, const std::wstring& productName);

// Where installers before this one made their staging folders: SystemTemp in
// the system's Windows folder and the Program Files folder, places only
// administrators can write to. Such a folder has no journal and nothing a
// later run could put back: each that no live installer holds is removed.
// The number removed.
int removeEarlierStaging(const std::wstring& productName);

}  // namespace package
