#include "tool/clock.h"

#include "platform/win32_api.h"

namespace tool
{

std::uint64_t ticksSince1970()
{
    constexpr std::uint64_t ticksFrom1601To1970 = 116444736000000000ULL;
    FILETIME now = {};
    platform::win32().GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return ticks - ticksFrom1601To1970;
}

}  // namespace tool
