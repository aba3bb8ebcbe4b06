#pragma once
// The logger is one per process and stops for good at exit, so each logger
// test runs a scenario in a child copy of the test program and reads the file
// it leaves behind. The child's local application-data folder is redirected
// to a folder the test names, except when the test passes "-"; a scenario of
// a chosen file ("chosen-...") is given that file's path instead.

#include <cstdint>
#include <string>

inline constexpr char logChildSwitch[] = "--log-child";

// 2021-03-04 05:06:07.0891234 UTC, in 100 ns units since 1601.
inline constexpr std::uint64_t fixedClockTicks = 132593079670891234ULL;

// Returns the child's exit code; the logger finishes when the process exits.
int runLogChild(const std::wstring& scenario, const std::wstring& localAppData);
