#pragma once
// Makes sure the product is not running before files are replaced: asks its
// message window to exit, terminates it after 5 s. Message thread; blocks it
// for the whole wait. Nothing here fails visibly.

#include "platform/unique_resource.h"

// The first plovix.exe of the process snapshot (name compared ignoring case),
// opened with all access; an empty handle when none runs or it cannot be
// opened. Enables SeDebugPrivilege for the rest of the process first.
platform::UniqueHandle findRunningProduct();

// A product without its message window is left running, without a wait.
void stopRunningProduct();
