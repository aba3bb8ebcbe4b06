#include "tool/twlock.h"

#include "platform/win32_api.h"

namespace tool
{

TwLock::TwLock()
{
    platform::win32().InitializeCriticalSection(&section);
}

TwLock::~TwLock()
{
    platform::win32().DeleteCriticalSection(&section);
}

void TwLock::lock()
{
    platform::win32().EnterCriticalSection(&section);
}

void TwLock::unlock()
{
    platform::win32().LeaveCriticalSection(&section);
}

}  // namespace tool
