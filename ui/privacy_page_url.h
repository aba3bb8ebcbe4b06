#pragma once
// The address of the licence agreement page that the page's link opens.
// Its default can be replaced without rebuilding: a non-empty string value
// "PrivacyPageUrl" in the product key (HKEY_LOCAL_MACHINE, the installer
// process's registry view) takes its place.

#include <string>

// Read from the registry on the first call and kept (message thread).
const std::wstring& privacyPageUrl();

// One fresh read: the registry value, or the default when it is missing or
// empty.
std::wstring readPrivacyPageUrl();
