#include "tool/desktop_user.h"

#include "platform/win32_api.h"

#include <mutex>

namespace tool
{

namespace
{

struct HeldToken
{
    std::mutex mutex;
    std::shared_ptr<const platform::UniqueHandle> token;
};

// Closed when the process exits, after the logger (made later) has stopped.
HeldToken& heldToken()
{
    static HeldToken held;
    return held;
}

// Scopes of this thread that impersonate; the outermost reverts.
thread_local int impersonatingScopes = 0;

}  // namespace

void holdDesktopUserToken(platform::UniqueHandle token)
{
    HeldToken& held = heldToken();
    std::lock_guard<std::mutex> lock(held.mutex);
    if (token)
        held.token = std::make_shared<const platform::UniqueHandle>(std::move(token));
    else
        held.token.reset();
}

std::shared_ptr<const platform::UniqueHandle> desktopUserToken()
{
    HeldToken& held = heldToken();
    std::lock_guard<std::mutex> lock(held.mutex);
    return held.token;
}

std::unique_ptr<BYTE[]> tokenUser(HANDLE token)
{
    auto& api = platform::win32();
    DWORD size = 0;
    api.GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER))
        return nullptr;
    auto buffer = std::make_unique<BYTE[]>(size);
    if (!api.GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        return nullptr;
    return buffer;
}

bool isDesktopUser(const std::wstring& sid)
{
    auto& api = platform::win32();
    const auto held = desktopUserToken();
    platform::UniqueLocalMemory named;
    if (held == nullptr || !*held || !api.ConvertStringSidToSidW(sid.c_str(), named.put()))
        return false;
    const auto user = tokenUser(held->get());
    return user != nullptr && api.EqualSid(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, named.get());
}

std::wstring desktopUserSid()
{
    const auto held = desktopUserToken();
    const auto user = held != nullptr && *held ? tokenUser(held->get()) : nullptr;
    LPWSTR text = nullptr;
    if (user == nullptr
        || !platform::win32().ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &text))
        return {};
    const platform::UniqueLocalMemory owner(text);
    return text;
}

AsDesktopUser::AsDesktopUser() : held(desktopUserToken())
{
    if (held == nullptr)
        return;
    if (impersonatingScopes == 0 && !platform::win32().ImpersonateLoggedOnUser(held->get()))
        return;
    ++impersonatingScopes;
    ready = true;
}

AsDesktopUser::~AsDesktopUser()
{
    if (ready && --impersonatingScopes == 0)
        platform::win32().RevertToSelf();
}

}  // namespace tool
