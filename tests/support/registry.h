#pragma once
// A scratch registry for this process, and values read and written without
// the code under test.

#include "platform/unique_resource.h"

#include <optional>
#include <string>

namespace testsupport
{

// Points HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process at two
// empty scratch keys, so that each test starts from a machine without
// records, and deletes them at the end.
class RedirectedRegistry
{
public:
    RedirectedRegistry()
    {
        scratchPath = L"Software\\PlovixTests\\" + std::to_wstring(::GetCurrentProcessId());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        // Both keys first: once HKEY_CURRENT_USER is redirected, it no longer
        // leads to the real one.
        createScratchKey(L"\\user", currentUser);
        createScratchKey(L"\\machine", localMachine);
        if (!isActive() || ::RegOverridePredefKey(HKEY_CURRENT_USER, currentUser.get()) != ERROR_SUCCESS
            || ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, localMachine.get()) != ERROR_SUCCESS)
            redirected = false;
    }
    ~RedirectedRegistry()
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        currentUser.reset();
        localMachine.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\PlovixTests");  // only once empty
    }
    RedirectedRegistry(const RedirectedRegistry&) = delete;
    RedirectedRegistry& operator=(const RedirectedRegistry&) = delete;

    bool isActive() const { return redirected && currentUser && localMachine; }

private:
    void createScratchKey(const wchar_t* name, platform::UniqueRegistryKey& key)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, (scratchPath + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          key.put(), nullptr);
    }

    bool redirected = true;
    std::wstring scratchPath;
    platform::UniqueRegistryKey currentUser;
    platform::UniqueRegistryKey localMachine;
};

// A registry value as stored, read without the code under test.
struct StoredValue
{
    DWORD type = REG_NONE;
    std::wstring text;  // REG_SZ data without its terminating NUL
    DWORD bytes = 0;
};

inline std::optional<StoredValue> storedValue(HKEY root, const std::wstring& key, const std::wstring& name)
{
    platform::UniqueRegistryKey opened;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS)
        return std::nullopt;
    StoredValue value;
    wchar_t data[2048] = {};
    value.bytes = sizeof(data);
    if (::RegQueryValueExW(opened.get(), name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                           &value.bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    if (value.type == REG_SZ && value.bytes >= sizeof(wchar_t))
        value.text.assign(data, value.bytes / sizeof(wchar_t) - 1);
    return value;
}

inline bool storeRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                     DWORD bytes)
{
    platform::UniqueRegistryKey opened;
    return ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(), nullptr)
        == ERROR_SUCCESS
        && ::RegSetValueExW(opened.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes)
        == ERROR_SUCCESS;
}

inline bool storeText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text)
{
    return storeRaw(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace testsupport
