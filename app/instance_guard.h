#pragma once
// The single-instance guard: one installer at a time in a logon session. Its
// mutex lives in a private namespace whose boundary is the Administrators
// group and this session, which only a process in that group can create and
// only SYSTEM and the Administrators may open: an ordinary process of the
// same user, or in session 0 any local user, can neither create nor hold it
// and so stop installers. Where the system has no private namespaces (Wine
// 8), the mutex has its plain name in the session's namespace. Main thread.

#include "platform/unique_resource.h"

#include <string>
#include <utility>

class InstanceGuard
{
public:
    InstanceGuard() = default;

    // True when this process now holds the guard: the mutex is created,
    // initially owned. False when another installer holds it, or when the
    // namespace or the mutex cannot be made (the start is then refused, as
    // for another installer: never guarded by a name others can take).
    bool take();

    // The held mutex, for the controller, which releases it when the product
    // is launched or the run ends; the namespace stays open with the guard,
    // so that later installers find it while this one runs.
    platform::UniqueHandle handOverMutex() { return std::move(mutex); }

    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

private:
    // Creates the namespace, or opens it when another installer made it.
    bool enterNamespace();
    bool createMutex(const std::wstring& name);

    platform::UniqueBoundaryDescriptor boundary;
    platform::UniquePrivateNamespace space;
    platform::UniqueHandle mutex;
};
