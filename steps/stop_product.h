#pragma once
// Makes sure the product is not running before files are replaced: asks its
// message window to exit and terminates the window's own process after 5 s,
// then waits up to 5 s more for it to end. Message thread; blocks it for the
// whole wait. Nothing here fails visibly.

#include "platform/unique_resource.h"

#include <string>
#include <vector>

namespace steps
{

struct RunningProduct
{
    HWND window = nullptr;
    platform::UniqueHandle process;  // synchronize, terminate and limited query rights only
};

// This session's products of this installation: for every message window of
// the product's class, the process that owns it, when that process runs
// <installDirectory>\<version folder>\<productExecutable> (its full image path,
// compared ignoring case) as the desktop user (desktop_user.h). Any other
// owner, also every one when no desktop user is known, is left alone.
std::vector<RunningProduct> findRunningProducts(const std::wstring& installDirectory);

// A product without its message window is left running, without a wait.
void stopRunningProduct(const std::wstring& installDirectory);

}  // namespace steps
