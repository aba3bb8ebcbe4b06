#pragma once

#include <string>

namespace testsupport
{

// A symbolic link that the host's ln makes, as an unprivileged process could
// plant a junction (Wine makes none; it shows a host link as a reparse point
// to path queries, not through a handle, and opens what it names). `target`
// is relative to `folder`, its parts joined by "/". The host's rm removes the
// link, never what it names, at the end.
class HostSymlink
{
public:
    HostSymlink(const std::wstring& folder, const std::wstring& name, const std::wstring& target);
    ~HostSymlink();
    HostSymlink(const HostSymlink&) = delete;
    HostSymlink& operator=(const HostSymlink&) = delete;

    // True once the link shows as a reparse point.
    bool made() const { return isMade; }
    const std::wstring& path() const { return link; }

private:
    std::wstring folder;
    std::wstring name;
    std::wstring link;
    bool isMade = false;
};

}  // namespace testsupport
