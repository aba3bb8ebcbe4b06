#include "platform/resource.h"

#include "platform/win32_api.h"

namespace platform
{

ResourceBytes findResource(int id, const wchar_t* type)
{
    auto& api = win32();
    const HMODULE module = api.GetModuleHandleW(nullptr);
    const HRSRC found = api.FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr)
        return {};
    // Loading maps nothing new and needs no freeing: the bytes are the image's.
    const HGLOBAL loaded = api.LoadResource(module, found);
    const void* bytes = loaded != nullptr ? api.LockResource(loaded) : nullptr;
    const DWORD size = api.SizeofResource(module, found);
    if (bytes == nullptr || size == 0)
        return {};
    return {static_cast<const unsigned char*>(bytes), size};
}

}  // namespace platform
