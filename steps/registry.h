#pragma once
// The installer's registry records and the helpers every read and write goes
// through, over platform::RegKey. Message
// thread; failures are only return values, never reported to the user.

#include "platform/windows_base.h"
#include "steps/product_identity.h"
#include "tool/install_record.h"
#include "tool/paths.h"

#include <string>

namespace steps
{

// Creates the key if needed and stores the text up to its first NUL as REG_SZ.
bool setRegistryString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data);

bool setRegistryDword(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, DWORD data);

// True when the value exists and fits in 1024 bytes. REG_SZ gives its text,
// REG_DWORD its unsigned decimal text; any other type leaves output unchanged.
bool readRegistryValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, std::wstring& output);

// The version key in the user's hive (inCurrentUser) or HKEY_LOCAL_MACHINE.
// The user's hive is the desktop user's, used as that user (desktop_user.h);
// HKEY_CURRENT_USER when there is no desktop user.
bool setVersionValue(bool inCurrentUser, const std::wstring& valueName, const std::wstring& data);
bool deleteVersionValue(bool inCurrentUser, const std::wstring& valueName);

// The uninstall entry (with InstallLocation, and EstimatedSize worked out
// from the files in installDirectory), the product key's InstallPath and the
// version key's "LastCheckTime" for an installation into installDirectory.
// Every value is attempted whatever the others did; true when all were
// written.
bool writeRegistryRecords(const std::wstring& installDirectory);

// The version key's "current" in both roots: the package's version. Written
// last, after everything else that describes the installation, so that it
// never names a version whose records are not all there.
bool recordCurrentVersion();

// The maker's key (Software\<maker>), which the maker's other products may
// share: whether it is there in HKEY_LOCAL_MACHINE or, as the desktop user,
// in that user's hive.
bool makerKeyExists(bool inCurrentUser);

// Adds to `record` what of the installer's own registry records is there
// now: every value it writes, and every key of the product, parents first;
// in HKEY_LOCAL_MACHINE and, read as that user, in the desktop user's hive,
// for `userSid` (none without one). The maker's key is listed only where
// `makerKeyOurs` says the installation made it, in the machine's root
// ([0]) or the user's ([1]).
void listRegistryRecords(const std::wstring& userSid, const bool (&makerKeyOurs)[2], tool::InstallRecord& record);

// Removing what an installation wrote (installation_removal.h, the
// uninstaller). In the process's registry view, as everything here.

// Deletes the value; removed also when it, or its key, is not there.
tool::EntryRemoval deleteRegistryValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName);

// Deletes the key only once it holds no value and no subkey.
tool::EntryRemoval deleteRegistryKeyIfEmpty(HKEY root, const std::wstring& keyPath);

// The product key's InstallPath and the version key's values in
// HKEY_LOCAL_MACHINE and in the desktop user's hive (as that user; no
// user's hive without one), then those keys and the maker's once empty.
// False when the system refused one of them.
bool removeRegistryRecords();

// The uninstall entry, whole: the last record of an installation, so that
// Apps & Features offers a removal that did not finish until it has. True
// when it is gone.
bool removeUninstallEntry();

}  // namespace steps
