#include "platform/reg_key.h"

#include "platform/win32_api.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace platform
{

LONG RegKey::create(HKEY root, const std::wstring& path, REGSAM access)
{
    UniqueRegistryKey created;
    const LONG result = win32().RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                                nullptr, created.put(), nullptr);
    if (result == ERROR_SUCCESS)
        key = std::move(created);
    return result;
}

LONG RegKey::open(HKEY root, const std::wstring& path, REGSAM access)
{
    UniqueRegistryKey opened;
    const LONG result = win32().RegOpenKeyExW(root, path.c_str(), 0, access, opened.put());
    if (result == ERROR_SUCCESS)
        key = std::move(opened);
    return result;
}

LONG RegKey::openCurrentUser(REGSAM access)
{
    UniqueRegistryKey opened;
    const LONG result = win32().RegOpenCurrentUser(access, opened.put());
    if (result == ERROR_SUCCESS)
        key = std::move(opened);
    return result;
}

LONG RegKey::writeString(const std::wstring& name, const std::wstring& value)
{
    const auto bytes = static_cast<DWORD>((std::wcslen(value.c_str()) + 1) * sizeof(wchar_t));
    return win32().RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  bytes);
}

LONG RegKey::writeDword(const std::wstring& name, DWORD value)
{
    return win32().RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                  sizeof(value));
}

LONG RegKey::query(const std::wstring& name, DWORD expectedType, RawValue& value) const
{
    const LONG result
        = win32().RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.data, &value.bytes);
    if (result != ERROR_SUCCESS)
        return result;
    return value.type == expectedType ? ERROR_SUCCESS : ERROR_UNSUPPORTED_TYPE;
}

LONG RegKey::readString(const std::wstring& name, std::wstring& value) const
{
    RawValue raw;
    const LONG result = query(name, REG_SZ, raw);
    if (result != ERROR_SUCCESS)
        return result;
    // The stored data need not end in a NUL.
    const auto* text = reinterpret_cast<const wchar_t*>(raw.data);
    value.assign(text, std::find(text, text + raw.bytes / sizeof(wchar_t), L'\0'));
    return ERROR_SUCCESS;
}

LONG RegKey::readDword(const std::wstring& name, DWORD& value) const
{
    RawValue raw;
    const LONG result = query(name, REG_DWORD, raw);
    if (result != ERROR_SUCCESS)
        return result;
    std::memcpy(&value, raw.data, sizeof(value));
    return ERROR_SUCCESS;
}

LONG RegKey::findValue(const std::wstring& name) const
{
    DWORD type = REG_NONE;
    return win32().RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr);
}

LONG RegKey::deleteValue(const std::wstring& name)
{
    return win32().RegDeleteValueW(key.get(), name.c_str());
}

LONG RegKey::countEntries(DWORD& subkeys, DWORD& values) const
{
    DWORD keys = 0;
    DWORD names = 0;
    const LONG result = win32().RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &names,
                                                 nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    subkeys = keys;
    values = names;
    return ERROR_SUCCESS;
}

LONG RegKey::deleteKey(HKEY root, const std::wstring& path)
{
    return win32().RegDeleteKeyW(root, path.c_str());
}

LONG RegKey::deleteTree(HKEY root, const std::wstring& path)
{
    return win32().RegDeleteTreeW(root, path.c_str());
}

}  // namespace platform
