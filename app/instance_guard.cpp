#include "app/instance_guard.h"

#include "platform/win32_api.h"
#include "steps/product_identity.h"

#include <string>

using steps::instanceMutexName;
using steps::instanceNamespaceAlias;

namespace
{

using platform::win32;

constexpr const wchar_t* namespaceAlias = instanceNamespaceAlias;
constexpr wchar_t administratorsSid[] = L"S-1-5-32-544";

// The namespace's and the mutex's: SYSTEM and the Administrators only, so no
// ordinary process opens either.
class AdministratorsOnly
{
public:
    AdministratorsOnly()
    {
        if (win32().ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1,
                                                                         descriptor.put(), nullptr))
            attributes.lpSecurityDescriptor = descriptor.get();
    }

    // Null when the descriptor could not be made.
    SECURITY_ATTRIBUTES* get() { return attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr; }

private:
    platform::UniqueLocalMemory descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

}  // namespace

bool InstanceGuard::take()
{
    auto& api = win32();
    DWORD session = 0;
    if (!api.ProcessIdToSessionId(api.GetCurrentProcessId(), &session))
        return false;
    // A namespace of each session's own: installers of other sessions do not
    // meet, as with the session's plain name.
    const std::wstring boundaryName = std::wstring(namespaceAlias) + L"-" + std::to_wstring(session);
    boundary.reset(api.CreateBoundaryDescriptorW(boundaryName.c_str(), 0));
    if (!boundary)
        return api.GetLastError() == ERROR_PROC_NOT_FOUND && createMutex(instanceMutexName);
    return enterNamespace() && createMutex(std::wstring(namespaceAlias) + L"\\" + instanceMutexName);
}

bool InstanceGuard::enterNamespace()
{
    auto& api = win32();
    platform::UniqueLocalMemory administrators;
    if (!api.ConvertStringSidToSidW(administratorsSid, administrators.put()))
        return false;
    // Only a process with the Administrators among its groups can create it.
    HANDLE descriptor = boundary.release();
    const BOOL added = api.AddSIDToBoundaryDescriptor(&descriptor, administrators.get());
    boundary.reset(descriptor);
    AdministratorsOnly security;
    if (!added || security.get() == nullptr)
        return false;
    space.reset(api.CreatePrivateNamespaceW(security.get(), boundary.get(), namespaceAlias));
    if (!space && api.GetLastError() == ERROR_ALREADY_EXISTS)
        space.reset(api.OpenPrivateNamespaceW(boundary.get(), namespaceAlias));
    return static_cast<bool>(space);
}

bool InstanceGuard::createMutex(const std::wstring& name)
{
    auto& api = win32();
    AdministratorsOnly security;
    if (security.get() == nullptr)
        return false;
    platform::UniqueHandle created(api.CreateMutexW(security.get(), TRUE, name.c_str()));
    const DWORD error = api.GetLastError();
    if (!created || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)
        return false;
    mutex = std::move(created);
    return true;
}
