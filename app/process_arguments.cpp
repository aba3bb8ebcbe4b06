#include "app/process_arguments.h"

#include "installer/command_line.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"

using installer::splitTrailingDirectory;
using installer::TrailingDirectory;

std::vector<std::wstring> processArguments()
{
    auto& api = platform::win32();
    // A last /D= keeps its spaces: the rest is split as the system splits it.
    const TrailingDirectory line = splitTrailingDirectory(api.GetCommandLineW());
    int count = 0;
    LPWSTR* split = api.CommandLineToArgvW(line.head.c_str(), &count);
    platform::UniqueLocalMemory owner(split);
    if (split == nullptr)
        return {};
    std::vector<std::wstring> arguments(split, split + count);
    if (line.directory)
        arguments.push_back(L"/D=" + *line.directory);
    return arguments;
}
