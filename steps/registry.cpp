#include "steps/registry.h"

#include "platform/reg_key.h"
#include "steps/product.h"
#include "steps/shared_state.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"
#include "tool/version.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace steps
{

using tool::AsDesktopUser;
using tool::desktopUserToken;
using tool::EntryRemoval;
using tool::folderOf;
using tool::formatVersion;
using tool::InstallRecord;
using tool::totalFileBytes;

namespace
{

// Calls use(root) with HKEY_LOCAL_MACHINE, or with the desktop user's hive,
// which that user may write to, so it is used as that user; without one, no
// user's hive is written. While impersonating, HKEY_CURRENT_USER would
// still be our own account's hive: the impersonated user's is opened.
template <typename Use>
bool inVersionRoot(bool inCurrentUser, REGSAM access, Use use)
{
    if (!inCurrentUser)
        return use(HKEY_LOCAL_MACHINE);
    const AsDesktopUser asUser;
    platform::RegKey hive;
    return asUser.isReady() && hive.openCurrentUser(access) == ERROR_SUCCESS && use(hive.get());
}

// The installed files' size in KiB, rounded up, as inventory tools read it;
// a size that cannot be worked out is removed rather than left stale.
bool recordEstimatedSize(const std::wstring& installDirectory)
{
    platform::RegKey key;
    if (key.create(HKEY_LOCAL_MACHINE, uninstallKeyPath, KEY_SET_VALUE) != ERROR_SUCCESS)
        return false;
    std::uint64_t bytes = 0;
    if (!totalFileBytes(installDirectory, bytes))
        return key.deleteValue(L"EstimatedSize") == ERROR_SUCCESS;
    const std::uint64_t kib = std::min<std::uint64_t>((bytes + 1023) / 1024, 0xFFFFFFFF);
    return key.writeDword(L"EstimatedSize", static_cast<DWORD>(kib)) == ERROR_SUCCESS;
}

}  // namespace

bool setRegistryString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data)
{
    platform::RegKey key;
    return key.create(root, keyPath, KEY_SET_VALUE) == ERROR_SUCCESS
        && key.writeString(valueName, data) == ERROR_SUCCESS;
}

bool setRegistryDword(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, DWORD data)
{
    platform::RegKey key;
    return key.create(root, keyPath, KEY_SET_VALUE) == ERROR_SUCCESS
        && key.writeDword(valueName, data) == ERROR_SUCCESS;
}

bool readRegistryValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, std::wstring& output)
{
    platform::RegKey key;
    if (key.open(root, keyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;

    const LONG text = key.readString(valueName, output);
    if (text != ERROR_UNSUPPORTED_TYPE)
        return text == ERROR_SUCCESS;
    DWORD number = 0;
    if (key.readDword(valueName, number) == ERROR_SUCCESS)
        output = std::to_wstring(number);
    // Found whatever its type; another type leaves the output as it was.
    return true;
}

bool setVersionValue(bool inCurrentUser, const std::wstring& valueName, const std::wstring& data)
{
    return inVersionRoot(inCurrentUser, KEY_READ | KEY_WRITE,
                         [&](HKEY root) { return setRegistryString(root, versionKeyPath, valueName, data); });
}

bool deleteVersionValue(bool inCurrentUser, const std::wstring& valueName)
{
    return inVersionRoot(inCurrentUser, KEY_READ | KEY_WRITE, [&](HKEY root) {
        platform::RegKey key;
        return key.open(root, versionKeyPath, KEY_SET_VALUE) == ERROR_SUCCESS
            && key.deleteValue(valueName) == ERROR_SUCCESS;
    });
}

bool writeRegistryRecords(const std::wstring& installDirectory)
{
    const std::wstring version = formatVersion(packageVersion.get());
    bool written = true;
    auto record = [&](HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& data) {
        written = setRegistryString(root, key, name, data) && written;
    };
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"DisplayName", productName.get() + L" " + version);
    const std::wstring uninstaller = L"\"" + installDirectory + L"\\" + uninstallerFileName + L"\"";
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"UninstallString", uninstaller);
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"QuietUninstallString", uninstaller + L" /S");
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"DisplayIcon", launcherPath(installDirectory));
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"DisplayVersion", version);
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"Publisher", makerName.get());
    record(HKEY_LOCAL_MACHINE, uninstallKeyPath, L"InstallLocation", installDirectory);
    written = recordEstimatedSize(installDirectory) && written;
    // Apps & Features offers neither: the installer has no modify or
    // repair mode of its own.
    for (const wchar_t* name : {L"NoModify", L"NoRepair"})
        written = setRegistryDword(HKEY_LOCAL_MACHINE, uninstallKeyPath, name, 1) && written;
    record(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", installDirectory);
    for (const bool inCurrentUser : {true, false})
        written = setVersionValue(inCurrentUser, L"LastCheckTime", L"0") && written;
    return written;
}

namespace
{

// Every value writeRegistryRecords, updateVersionRecords and
// recordCurrentVersion write, by key.
struct RecordedValues
{
    const wchar_t* key;
    bool inBothRoots;  // else in HKEY_LOCAL_MACHINE alone
    std::initializer_list<const wchar_t*> names;
};
const RecordedValues recordedValues[] = {
    {productKeyPath, false, {L"InstallPath"}},
    {versionKeyPath, true, {L"current", L"last", L"LastCheckTime"}},
    {uninstallKeyPath,
     false,
     {L"DisplayName", L"UninstallString", L"QuietUninstallString", L"DisplayIcon", L"DisplayVersion", L"Publisher",
      L"InstallLocation", L"EstimatedSize", L"NoModify", L"NoRepair"}},
};

std::wstring makerKeyPath()
{
    return L"Software\\" + makerName.get();
}

bool keyExists(HKEY root, const std::wstring& path)
{
    platform::RegKey key;
    return key.open(root, path, KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

void listRoot(HKEY root, const std::wstring& rootName, const std::wstring& user, bool makerKeyOurs,
              InstallRecord& record)
{
    const bool inUserHive = !user.empty();
    std::vector<std::wstring> keys;
    if (makerKeyOurs)
        keys.push_back(makerKeyPath());
    keys.push_back(productKeyPath);
    keys.push_back(versionKeyPath);
    if (!inUserHive)
        keys.push_back(uninstallKeyPath);
    for (const std::wstring& path : keys)
        if (keyExists(root, path))
            record.keys.push_back({rootName, user, path});
    for (const RecordedValues& values : recordedValues)
    {
        platform::RegKey key;
        if ((inUserHive && !values.inBothRoots) || key.open(root, values.key, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            continue;
        for (const wchar_t* name : values.names)
            if (key.findValue(name) == ERROR_SUCCESS)
                record.values.push_back({rootName, user, values.key, name});
    }
}

}  // namespace

bool makerKeyExists(bool inCurrentUser)
{
    return inVersionRoot(inCurrentUser, KEY_READ, [](HKEY root) { return keyExists(root, makerKeyPath()); });
}

void listRegistryRecords(const std::wstring& userSid, const bool (&makerKeyOurs)[2], InstallRecord& record)
{
    listRoot(HKEY_LOCAL_MACHINE, L"HKLM", L"", makerKeyOurs[0], record);
    if (userSid.empty())
        return;
    inVersionRoot(true, KEY_READ, [&](HKEY root) {
        listRoot(root, L"HKCU", userSid, makerKeyOurs[1], record);
        return true;
    });
}

bool recordCurrentVersion()
{
    const std::wstring version = formatVersion(packageVersion.get());
    bool written = true;
    for (const bool inCurrentUser : {true, false})
        written = setVersionValue(inCurrentUser, L"current", version) && written;
    return written;
}

EntryRemoval deleteRegistryValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName)
{
    platform::RegKey key;
    const LONG opened = key.open(root, keyPath, KEY_SET_VALUE);
    if (opened != ERROR_SUCCESS)
        return opened == ERROR_FILE_NOT_FOUND ? EntryRemoval::removed : EntryRemoval::refused;
    const LONG deleted = key.deleteValue(valueName);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? EntryRemoval::removed : EntryRemoval::refused;
}

EntryRemoval deleteRegistryKeyIfEmpty(HKEY root, const std::wstring& keyPath)
{
    {
        platform::RegKey key;
        const LONG opened = key.open(root, keyPath, KEY_QUERY_VALUE);
        if (opened != ERROR_SUCCESS)
            return opened == ERROR_FILE_NOT_FOUND ? EntryRemoval::removed : EntryRemoval::refused;
        DWORD subkeys = 0;
        DWORD values = 0;
        if (key.countEntries(subkeys, values) != ERROR_SUCCESS)
            return EntryRemoval::refused;
        if (subkeys != 0 || values != 0)
            return EntryRemoval::holdsOthers;
    }
    const LONG deleted = platform::RegKey::deleteKey(root, keyPath);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? EntryRemoval::removed : EntryRemoval::refused;
}

bool removeRegistryRecords()
{
    const auto removeFrom = [](HKEY root) {
        bool complete = true;
        for (const wchar_t* name : {L"current", L"last", L"LastCheckTime"})
            complete = deleteRegistryValue(root, versionKeyPath, name) != EntryRemoval::refused && complete;
        for (const std::wstring& key :
             {std::wstring(versionKeyPath), std::wstring(productKeyPath), folderOf(productKeyPath)})
            complete = deleteRegistryKeyIfEmpty(root, key) != EntryRemoval::refused && complete;
        return complete;
    };
    bool complete = deleteRegistryValue(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath") != EntryRemoval::refused;
    complete = removeFrom(HKEY_LOCAL_MACHINE) && complete;
    if (desktopUserToken() != nullptr)
        complete = inVersionRoot(true, KEY_READ | KEY_WRITE, removeFrom) && complete;
    return complete;
}

bool removeUninstallEntry()
{
    const LONG result = platform::RegKey::deleteTree(HKEY_LOCAL_MACHINE, uninstallKeyPath);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace steps
