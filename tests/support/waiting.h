#pragma once
// Waiting for a positive signal, with a limit that only bounds a hang.

#include <windows.h>

#include <functional>

namespace testsupport
{

// Wine on a busy machine: a limit that only bounds a hang.
constexpr DWORD generousWait = 30000;

// Polls `condition` every 20 ms for up to `milliseconds`; its last answer.
bool eventually(const std::function<bool()>& condition, DWORD milliseconds = generousWait);

}  // namespace testsupport
