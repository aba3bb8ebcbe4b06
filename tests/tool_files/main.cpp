// The logger tests' program doubles as the child that runs one logging
// scenario when started with the child switch.
#include "log_child.h"

#include "platform/unique_resource.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], logChildSwitch) == 0)
    {
        int count = 0;
        platform::UniqueLocalMemory memory(::CommandLineToArgvW(::GetCommandLineW(), &count));
        const auto* args = static_cast<wchar_t**>(memory.get());
        if (args == nullptr || count != 4)
            return 2;
        return runLogChild(args[2], args[3]);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
