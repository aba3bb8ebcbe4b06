#pragma once
// The product's identity: the maker's and the product's names, the registry
// keys, the product's file names, the class of its message window and the
// names of the installers' guard. No other file of the program spells them
// (scripts/check-identity holds this): the lower layers take what they need
// as parameters, and resources/CMakeLists.txt reads makerNameText and
// productNameText from here into the version records and manifests.

namespace steps
{

// Also the folders below Program Files, the Start menu's Programs and the
// local application data, the shortcuts' name and the uninstall entry's
// publisher.
constexpr wchar_t makerNameText[] = L"Tavrenco";
constexpr wchar_t productNameText[] = L"Plovix";
// <maker>\<product>, below those folders.
constexpr wchar_t productFolders[] = L"Tavrenco\\Plovix";

// Below HKEY_LOCAL_MACHINE, the version key also below the users' hives.
constexpr wchar_t uninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix";
constexpr wchar_t productKeyPath[] = L"Software\\Tavrenco\\Plovix";
constexpr wchar_t versionKeyPath[] = L"Software\\Tavrenco\\Plovix\\version";

// At the installation directory's root, switched in last before the record.
constexpr wchar_t launcherFileName[] = L"pvlauncher.exe";
constexpr wchar_t uninstallerFileName[] = L"uninstall.exe";
// In the version folder.
constexpr wchar_t productExecutable[] = L"plovix.exe";
// The class the product registers its message window under, GUID and all.
constexpr wchar_t productWindowClass[] = L"ORB-NATIVEMSG-9B2E6D14-C0A7-4F38-B51D-7E04A3C86F29";

// The installers' guard: the private namespace's alias and the mutex's name,
// in that namespace or, without one, plain.
constexpr wchar_t instanceNamespaceAlias[] = L"Plovix-Installer";
constexpr wchar_t instanceMutexName[] = L"Installer-3F7A91C2-58E4-4B0D-A6C3-2D9E81F47B05";

// Shown when the product's key names none.
constexpr wchar_t defaultPrivacyPageUrl[] = L"https://api.tavrenco.com/account/privacy_introduce/";

}  // namespace steps
