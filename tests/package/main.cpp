// The package tests' program doubles as the child process some tests need:
// one that holds a file open, and one that writes into a folder that cannot
// be made, so that the logger's file is complete once it has exited.
#include "tests/package/log_child.h"
#include "tests/package/package_test_support.h"

#include "platform/unique_resource.h"

#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv)
{
    int count = 0;
    platform::UniqueLocalMemory memory(::CommandLineToArgvW(::GetCommandLineW(), &count));
    const auto* args = static_cast<wchar_t**>(memory.get());
    if (args != nullptr && count == 6 && std::wstring(args[1]) == packagetest::holdFileSwitch)
        return packagetest::holdFile(args[2], args[3], args[4], args[5]);
    if (args != nullptr && count == 4 && std::wstring(args[1]) == logChildSwitch)
        return runLogChild(args[2], args[3]);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
