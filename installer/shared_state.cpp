#include "installer/shared_state.h"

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
SharedValue<std::wstring> knownInstallPath;
SharedValue<std::wstring> stagingDirectory;
