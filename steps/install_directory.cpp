#include "steps/install_directory.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/shared_state.h"
#include "tool/paths.h"
#include "tool/strings.h"

#include <cstddef>

namespace steps
{

using tool::createProtectedFolder;
using tool::directoryLevels;
using tool::endsWith;
using tool::fileExists;
using tool::hasMisreadName;
using tool::HeldDirectory;
using tool::replaceAll;
using tool::toLowerCopy;
using tool::withBackslashes;

namespace
{

// Program Files' grants, without its inheritance: a folder of a drive's root
// would otherwise let every authenticated user change what administrators run.
// Owned by the Administrators whoever makes it: the token's default owner
// may be the installing user (by policy), whom the directory rule does not
// trust.
constexpr wchar_t productFolderDescriptor[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

// Each missing folder on the way to `path`, made one by one with the
// protected descriptor: a folder made in a drive's root would otherwise let
// every authenticated user rename it and put another in its place.
void createProtectedPath(const std::wstring& path)
{
    for (const std::wstring& level : directoryLevels(path))
        if (!fileExists(level))
            createProtectedFolder(level, productFolderDescriptor);
}

// The deepest folder of `path` that exists: where the first write goes.
std::wstring deepestExisting(const std::wstring& path)
{
    const std::vector<std::wstring> levels = directoryLevels(path);
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        if (fileExists(*level))
            return *level;
    return {};
}

// A leading "\\" is kept: it opens a network path (\\server\share) or a
// "\\?\" path, and with one backslash less Windows would read a folder of
// the current drive instead.
std::wstring normaliseSeparators(const std::wstring& path)
{
    const std::wstring slashed = withBackslashes(path);
    const std::size_t kept = slashed.compare(0, 2, L"\\\\") == 0 ? 2 : 0;
    std::wstring result = slashed.substr(0, kept) + replaceAll(slashed.substr(kept), L"\\\\", L"\\");
    if (endsWith(result, L"\\"))
        result.pop_back();
    return result;
}

// A drive's or a network's full path. Anything else Windows would resolve
// against the process's current drive or folder, not what the user meant.
bool isFullPath(const std::wstring& path)
{
    const std::wstring slashed = withBackslashes(path);
    if (slashed.size() >= 3 && slashed[1] == L':' && slashed[2] == L'\\')
        return (slashed[0] >= L'A' && slashed[0] <= L'Z') || (slashed[0] >= L'a' && slashed[0] <= L'z');
    return slashed.size() > 2 && slashed.compare(0, 2, L"\\\\") == 0 && slashed[2] != L'\\';
}

std::wstring completePath(const std::wstring& typed)
{
    const std::wstring maker = makerName.get();
    const std::wstring product = productName.get();
    const std::wstring lowerTyped = toLowerCopy(typed);

    // On characters, not folders: "D:\My<maker>" ends with the maker name.
    if (endsWith(lowerTyped, toLowerCopy(maker)))
        return typed + L"\\" + product;
    if (endsWith(lowerTyped, toLowerCopy(maker + L"\\" + product)))
        return typed;
    return typed + L"\\" + maker + L"\\" + product;
}

}  // namespace

InstallDirectoryCheck checkInstallDirectory(const std::wstring& path, std::wstring& completedPath)
{
    if (!isFullPath(path))
        return installDirectoryInvalid;
    auto& api = platform::win32();
    // The completion depends on the text alone; computed first, so that the
    // maker and product folders are protected whichever step makes them.
    const std::wstring typed = normaliseSeparators(path);
    // A device (C:\NUL, C:\Apps\COM1.txt), whose free space is no answer, or
    // a folder other than typed (C:\Apps. is C:\Apps).
    if (hasMisreadName(typed))
        return installDirectoryInvalid;
    const std::wstring result = completePath(typed);
    HeldDirectory held;
    if (!held.hold(deepestExisting(result), HeldDirectory::Kind::wayToIt))
        return installDirectoryInvalid;
    createProtectedPath(typed);

    ULARGE_INTEGER freeToCaller = {};
    ULARGE_INTEGER totalBytes = {};
    ULARGE_INTEGER totalFree = {};
    if (!api.GetDiskFreeSpaceExW(path.c_str(), &freeToCaller, &totalBytes, &totalFree))
    {
        // Any other failure leaves nothing known to be free.
        return api.GetLastError() == ERROR_PATH_NOT_FOUND ? installDirectoryInvalid : installDirectoryLowOnSpace;
    }
    if (freeToCaller.QuadPart < minimumFreeBytes)
        return installDirectoryLowOnSpace;

    if (!createInstallDirectory(result, held))
        return installDirectoryInvalid;
    completedPath = result;
    return installDirectoryAccepted;
}

bool createInstallDirectory(const std::wstring& directory, HeldDirectory& held)
{
    if (!held.hold(deepestExisting(directory), HeldDirectory::Kind::wayToIt))
        return false;
    createProtectedPath(directory);
    return held.hold(directory, HeldDirectory::Kind::installationDirectory);
}

}  // namespace steps
