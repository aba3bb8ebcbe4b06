#pragma once
// Values that the user-interface thread and the installation worker both
// read. Each is copied in or out as a whole under sharedStateLock, and no
// other lock is taken while it is held.

#include "tool/twlock.h"
#include "tool/version.h"

#include <string>
#include <utility>

namespace steps
{

tool::TwLock& sharedStateLock();

template <typename T>
class SharedValue
{
public:
    T get() const
    {
        tool::TwLockGuard guard(sharedStateLock());
        return value;
    }

    void set(T newValue)
    {
        tool::TwLockGuard guard(sharedStateLock());
        value = std::move(newValue);
    }

private:
    T value{};
};

extern SharedValue<std::wstring> makerName;
extern SharedValue<std::wstring> productName;
extern SharedValue<tool::VersionNumber> packageVersion;

// The product name and the package's version, with no separator: the page's
// title.
std::wstring productTitle();

// The window title: productTitle() and "安装程序", with no separator.
std::wstring installerWindowTitle();

}  // namespace steps
