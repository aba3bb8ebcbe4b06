#pragma once
// The system clock, read in one way for every user. Any thread.

#include <cstdint>

namespace tool
{

constexpr std::uint64_t ticksPerSecond = 10000000;  // a tick is 100 ns, as in the system's file times

// Ticks since 1970-01-01 00:00 UTC.
std::uint64_t ticksSince1970();

}  // namespace tool
