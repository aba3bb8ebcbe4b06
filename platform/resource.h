#pragma once
// The executable's own embedded resources, read in place. Any thread.

#include <cstdint>

namespace platform
{

// A resource's bytes inside the mapped executable: valid for the whole life
// of the process, never freed, never written.
struct ResourceBytes
{
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
};

// Resource `id` of the named type in this executable; empty (null data, size
// 0) when it is missing, cannot be loaded or holds no bytes.
ResourceBytes findResource(int id, const wchar_t* type);

}  // namespace platform
