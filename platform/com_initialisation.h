#pragma once
// One CoInitialize and CoUninitialize pair for a scope; on the message
// thread, which already has COM, it only moves the thread's count. Declared
// before the interfaces it serves, so it ends after they are released.

#include "platform/win32_api.h"

namespace platform
{

class ComInitialisation
{
public:
    ComInitialisation() : result(win32().CoInitialize(nullptr)) {}
    ~ComInitialisation()
    {
        if (SUCCEEDED(result))
            win32().CoUninitialize();
    }
    ComInitialisation(const ComInitialisation&) = delete;
    ComInitialisation& operator=(const ComInitialisation&) = delete;

    HRESULT getResult() const { return result; }

private:
    HRESULT result;
};

}  // namespace platform
