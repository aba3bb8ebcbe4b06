#include "app/process_arguments.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"

std::vector<std::wstring> processArguments()
{
    auto& api = platform::win32();
    int count = 0;
    LPWSTR* split = api.CommandLineToArgvW(api.GetCommandLineW(), &count);
    platform::UniqueLocalMemory owner(split);
    if (split == nullptr)
        return {};
    return std::vector<std::wstring>(split, split + count);
}
