#include "ui/privacy_page_url.h"

#include "steps/registry.h"

using steps::defaultPrivacyPageUrl;
using steps::productKeyPath;
using steps::readRegistryValue;

std::wstring readPrivacyPageUrl()
{
    std::wstring url;
    if (readRegistryValue(HKEY_LOCAL_MACHINE, productKeyPath, L"PrivacyPageUrl", url) && !url.empty())
        return url;
    return defaultPrivacyPageUrl;
}

const std::wstring& privacyPageUrl()
{
    static const std::wstring url = readPrivacyPageUrl();
    return url;
}
