#include "tests/support/host_symlink.h"

#include "tests/support/processes.h"
#include "tests/support/waiting.h"

namespace testsupport
{
namespace
{

bool isReparsePoint(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

HostSymlink::HostSymlink(const std::wstring& folder, const std::wstring& name, const std::wstring& target)
    : folder(folder), name(name), link(folder + L"\\" + name)
{
    isMade = runHostProgram(L"Z:\\bin\\ln", L"-s \"" + target + L"\" \"" + name + L"\"", folder)
        && eventually([this] { return isReparsePoint(link); });
}

// A Windows program could not delete the link itself (Wine opens what it
// names), and a scratch folder's removal would never end with it inside.
HostSymlink::~HostSymlink()
{
    if (isMade && runHostProgram(L"Z:\\bin\\rm", L"\"" + name + L"\"", folder))
        eventually([this] {
            WIN32_FIND_DATAW found = {};
            const HANDLE search = ::FindFirstFileW(link.c_str(), &found);
            if (search == INVALID_HANDLE_VALUE)
                return true;
            ::FindClose(search);
            return false;
        });
}

}  // namespace testsupport
