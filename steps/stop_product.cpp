#include "steps/stop_product.h"

#include "platform/win32_api.h"
#include "steps/product.h"
#include "tool/desktop_user.h"
#include "tool/strings.h"

#include <cwchar>
#include <memory>

namespace steps
{

using tool::desktopUserToken;
using tool::endsWith;
using tool::tokenUser;

namespace
{

constexpr DWORD exitWaitMilliseconds = 5000;

bool runsAsDesktopUser(HANDLE process)
{
    const auto desktopToken = desktopUserToken();
    if (desktopToken == nullptr)
        return false;
    platform::UniqueHandle processToken;
    if (!platform::win32().OpenProcessToken(process, TOKEN_QUERY, processToken.put()))
        return false;
    const auto desktop = tokenUser(desktopToken->get());
    const auto owner = tokenUser(processToken.get());
    return desktop != nullptr && owner != nullptr
        && platform::win32().EqualSid(reinterpret_cast<TOKEN_USER*>(desktop.get())->User.Sid,
                                      reinterpret_cast<TOKEN_USER*>(owner.get())->User.Sid);
}

// <installDirectory>\<one folder>\<productExecutable>: a product of this installation,
// not a copy of the same name that anybody could start from anywhere.
bool runsThisInstallation(HANDLE process, const std::wstring& installDirectory)
{
    wchar_t image[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (installDirectory.empty() || !platform::win32().QueryFullProcessImageNameW(process, 0, image, &length))
        return false;
    const std::wstring path(image, length);
    // A recorded path may end with its separator already.
    const std::wstring prefix = endsWith(installDirectory, L"\\") ? installDirectory : installDirectory + L"\\";
    const std::wstring name = std::wstring(L"\\") + productExecutable;
    if (path.size() <= prefix.size() + name.size() || _wcsnicmp(path.c_str(), prefix.c_str(), prefix.size()) != 0
        || _wcsicmp(path.c_str() + path.size() - name.size(), name.c_str()) != 0)
        return false;
    const std::wstring folder = path.substr(prefix.size(), path.size() - prefix.size() - name.size());
    return folder.find(L'\\') == std::wstring::npos;
}

}  // namespace

std::vector<RunningProduct> findRunningProducts(const std::wstring& installDirectory)
{
    // Windows are found among this session's windows only, and a window's
    // owner is the process that gets the request: never a product found by
    // name, which may be another user's.
    auto& api = platform::win32();
    std::vector<RunningProduct> products;
    for (HWND window = api.FindWindowExW(HWND_MESSAGE, nullptr, productWindowClass, nullptr); window != nullptr;
         window = api.FindWindowExW(HWND_MESSAGE, window, productWindowClass, nullptr))
    {
        DWORD processId = 0;
        if (api.GetWindowThreadProcessId(window, &processId) == 0)
            continue;
        // Opened before it is judged, so that the id cannot pass to another
        // process in between. The user's own process needs no
        // SeDebugPrivilege for these rights.
        RunningProduct product{
            window,
            platform::UniqueHandle(api.OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                                                   FALSE, processId))};
        if (product.process && runsThisInstallation(product.process.get(), installDirectory)
            && runsAsDesktopUser(product.process.get()))
            products.push_back(std::move(product));
    }
    return products;
}

void stopRunningProduct(const std::wstring& installDirectory)
{
    auto& api = platform::win32();
    const std::vector<RunningProduct> products = findRunningProducts(installDirectory);
    // All are asked first, so that they end side by side. A failed post still
    // gets the wait and the termination.
    for (const RunningProduct& product : products)
        api.PostMessageW(product.window, productExitRequest, 0, 0);
    for (const RunningProduct& product : products)
    {
        if (api.WaitForSingleObject(product.process.get(), exitWaitMilliseconds) == WAIT_OBJECT_0)
            continue;
        api.TerminateProcess(product.process.get(), 0);
        // Termination completes later; until then the product holds its files.
        api.WaitForSingleObject(product.process.get(), exitWaitMilliseconds);
    }
}

}  // namespace steps
