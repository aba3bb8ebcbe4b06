#include "installer/registry.h"

#include "installer/shared_state.h"
#include "platform/unique_resource.h"
#include "tool/version.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

const wchar_t uninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix";
const wchar_t productKeyPath[] = L"Software\\Tavrenco\\Plovix";
const wchar_t versionKeyPath[] = L"Software\\Tavrenco\\Plovix\\version";

namespace
{

constexpr DWORD valueBufferBytes = 1024;

HKEY versionRoot(bool inCurrentUser)
{
    return inCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

} // namespace

bool setRegistryString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                       const std::wstring& data)
{
    auto& api = platform::win32();
    platform::UniqueRegistryKey key;
    if (api.RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                            key.put(), nullptr)
        != ERROR_SUCCESS)
        return false;

    const DWORD bytes = static_cast<DWORD>((std::wcslen(data.c_str()) + 1) * sizeof(wchar_t));
    return api.RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(data.c_str()), bytes)
        == ERROR_SUCCESS;
}

bool readRegistryValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                       std::wstring& output)
{
    auto& api = platform::win32();
    platform::UniqueRegistryKey key;
    if (api.RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return false;

    BYTE buffer[valueBufferBytes] = {};
    DWORD type = REG_NONE;
    DWORD bytes = valueBufferBytes;
    if (api.RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, buffer, &bytes) != ERROR_SUCCESS)
        return false;

    if (type == REG_SZ)
    {
        // The stored data need not end in a NUL; stop at the bytes returned.
        const auto* text = reinterpret_cast<const wchar_t*>(buffer);
        const size_t limit = bytes / sizeof(wchar_t);
        output.assign(text, std::find(text, text + limit, L'\0'));
    }
    else if (type == REG_DWORD)
    {
        DWORD number = 0;
        std::memcpy(&number, buffer, sizeof(number));
        output = std::to_wstring(number);
    }
    return true;
}

bool setVersionValue(bool inCurrentUser, const std::wstring& valueName, const std::wstring& data)
{
    return setRegistryString(versionRoot(inCurrentUser), versionKeyPath, valueName, data);
}

bool deleteVersionValue(bool inCurrentUser, const std::wstring& valueName)
{
    auto& api = platform::win32();
    platform::UniqueRegistryKey key;
    if (api.RegOpenKeyExW(versionRoot(inCurrentUser), versionKeyPath, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
        return false;
    return api.RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS;
}

bool readVersionValue(const std::wstring& valueName, std::wstring& output)
{
    return readRegistryValue(HKEY_CURRENT_USER, versionKeyPath, valueName, output)
        || readRegistryValue(HKEY_LOCAL_MACHINE, versionKeyPath, valueName, output);
}

void writeRegistryRecords(const std::wstring& installDirectory)
{
    const std::wstring version = formatVersion(packageVersion.get());
    setRegistryString(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"DisplayName", productName.get() + L" " + version);
    setRegistryString(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"UninstallString",
                      L"\"" + installDirectory + L"\\uninstall.exe\"");
    setRegistryString(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"DisplayIcon", installDirectory + L"\\pvlauncher.exe");
    setRegistryString(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"DisplayVersion", version);
    setRegistryString(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"Publisher", makerName.get());
    setRegistryString(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", installDirectory);
    for (const bool inCurrentUser : {true, false})
        setVersionValue(inCurrentUser, L"current", version);
    for (const bool inCurrentUser : {true, false})
        setVersionValue(inCurrentUser, L"LastCheckTime", L"0");
}
