#include "ui/png_resource.h"

#include "platform/unique_resource.h"

#include <vector>

juce::Image loadPngResource(int id)
{
    auto& api = platform::win32();
    HMODULE module = api.GetModuleHandleW(nullptr);
    HRSRC found = api.FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (found == nullptr)
        return {};

    platform::UniqueLoadedResource loaded(api.LoadResource(module, found));
    const void* data = loaded ? api.LockResource(loaded.get()) : nullptr;
    if (data == nullptr)
        return {};

    const auto* first = static_cast<const char*>(data);
    const std::vector<char> bytes(first, first + api.SizeofResource(module, found));
    loaded.reset();
    return juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
}
