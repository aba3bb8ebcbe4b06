#pragma once

#include "tests/support/scoped_fake.h"

#include <string>

namespace testsupport
{

// Wine shows a host link to a file as a plain file: while the object lives,
// GetFileAttributesExW shows `path` as a reparse point, as Windows shows a
// link.
class FileShownAsLink
{
public:
    explicit FileShownAsLink(const std::wstring& path) : link(path) {}
    FileShownAsLink(const FileShownAsLink&) = delete;
    FileShownAsLink& operator=(const FileShownAsLink&) = delete;

private:
    const std::wstring link;
    ScopedFake<&platform::Win32Api::GetFileAttributesExW> fake{
        [this](LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
            if (!::GetFileAttributesExW(path, level, data))
                return FALSE;
            if (link == path)
                static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data)->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            return TRUE;
        }};
};

}  // namespace testsupport
