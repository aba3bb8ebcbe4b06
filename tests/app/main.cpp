// Doubles as the probe that the run-mode tests start as a child process: with
// PLOVIX_RUN_MODE_PROBE set it reports the run mode that the real command
// line gives as its exit code.
#include "app/installer_application.h"
#include "installer/installer_app.h"

#include <gtest/gtest.h>

#include <cstdlib>

using installer::InstallerApp;

int main(int argc, char** argv)
{
    if (std::getenv("PLOVIX_RUN_MODE_PROBE") != nullptr)
    {
        InstallerApp controller;
        controller.parseCommandLine(processArguments());
        return static_cast<int>(controller.runMode);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
