#pragma once
// The folders that CreateDirectoryW is asked to make while the object
// lives, each with the descriptor it is handed: Wine keeps none to read
// back, so what is handed to the system is what Windows would apply. Each
// folder is then made for real, unless `refused` says no to its path
// (ERROR_ACCESS_DENIED). Made, read and changed on one thread.

#include "tests/support/scoped_fake.h"

#include <sddl.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport
{

struct CreatedFolder
{
    std::wstring path;
    std::wstring descriptor;  // owner and DACL as SDDL; empty: made with what its folder passes on
    std::wstring dacl;        // the DACL alone
};

class RecordedFolderCreation
{
public:
    RecordedFolderCreation() = default;
    RecordedFolderCreation(const RecordedFolderCreation&) = delete;
    RecordedFolderCreation& operator=(const RecordedFolderCreation&) = delete;

    std::vector<CreatedFolder> made;
    std::function<bool(const std::wstring& path)> refused;

private:
    static std::wstring sddlOf(const LPSECURITY_ATTRIBUTES attributes, SECURITY_INFORMATION what)
    {
        LPWSTR text = nullptr;
        if (attributes == nullptr
            || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor,
                                                                       SDDL_REVISION_1, what, &text, nullptr))
            return {};
        const std::wstring sddl = text;
        ::LocalFree(text);
        return sddl;
    }

    ScopedFake<&platform::Win32Api::CreateDirectoryW> fake{[this](LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
        made.push_back({path, sddlOf(attributes, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
                        sddlOf(attributes, DACL_SECURITY_INFORMATION)});
        if (refused && refused(path))
        {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return fake.real()(path, attributes);
    }};
};

}  // namespace testsupport
