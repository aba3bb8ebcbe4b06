#pragma once
// Shared by the controller's tests: a controller that chooses a directory
// as an earlier installation's record makes it choose.

#include "installer/installer_app.h"
#include "steps/registry.h"
#include "tests/support/registry.h"

#include <gtest/gtest.h>

#include <string>

// The controller reads `recorded` as the product key's InstallPath (in a
// redirected registry, empty: none) and chooses its directory from it.
inline void chooseFromRecord(installer::InstallerApp& controller, const std::wstring& recorded)
{
    testsupport::RedirectedRegistry registry;
    ASSERT_TRUE(registry.isActive());
    if (!recorded.empty())
        ASSERT_TRUE(testsupport::storeText(HKEY_LOCAL_MACHINE, steps::productKeyPath, L"InstallPath", recorded));
    controller.readInstallRecords();
    controller.chooseInstallDirectory();
}
