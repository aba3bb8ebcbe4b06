#include "steps/shared_state.h"

namespace steps
{

using tool::formatVersion;
using tool::TwLock;
using tool::VersionNumber;

TwLock& sharedStateLock()
{
    // Built on first use, so the values below may be touched from any
    // static initialiser without an ordering problem.
    static TwLock lock;
    return lock;
}

SharedValue<std::wstring> makerName;
SharedValue<std::wstring> productName;
SharedValue<VersionNumber> packageVersion;

std::wstring productTitle()
{
    return productName.get() + formatVersion(packageVersion.get());
}

std::wstring installerWindowTitle()
{
    return productTitle() + L"安装程序";
}

}  // namespace steps
