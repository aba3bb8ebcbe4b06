#pragma once
// What the installer relies on of the product it installs: the files it
// links and records, and how its running process is recognised and asked
// to exit; the names are in product_identity.h. The product keeps its side
// of this contract on its own.

#include "platform/windows_base.h"
#include "steps/product_identity.h"

#include <string>

namespace steps
{

constexpr UINT productExitRequest = WM_APP + 101;

inline std::wstring launcherPath(const std::wstring& installDirectory)
{
    return installDirectory + L"\\" + launcherFileName;
}

}  // namespace steps
