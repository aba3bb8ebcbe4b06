#pragma once
// What the installer relies on of the product it installs: the files it
// links and records, and how its running process is recognised and asked
// to exit. The product keeps its side of this contract on its own.

#include "platform/windows_base.h"

#include <string>

constexpr wchar_t launcherFileName[] = L"pvlauncher.exe";
constexpr wchar_t uninstallerFileName[] = L"uninstall.exe";

constexpr wchar_t productExecutable[] = L"plovix.exe";
// The class the product registers its message window under, GUID and all.
constexpr wchar_t productWindowClass[] = L"ORB-NATIVEMSG-9B2E6D14-C0A7-4F38-B51D-7E04A3C86F29";
constexpr UINT productExitRequest = WM_APP + 101;

inline std::wstring launcherPath(const std::wstring& installDirectory)
{
    return installDirectory + L"\\" + launcherFileName;
}
