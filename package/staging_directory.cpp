#include "package/staging_directory.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/paths.h"

#include <cwchar>
#include <mutex>
#include <utility>

namespace
{

// Names are never chosen twice by chance; only someone who can already write
// to the base could prepare them, and a few draws make that fail instead of loop.
constexpr int maxDraws = 8;
constexpr wchar_t protectedDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The system's own Windows folder: neither a per-session copy nor the
// user's %windir%, which the user's environment may name.
std::wstring systemTemp()
{
    wchar_t windows[MAX_PATH] = {};
    const UINT length = platform::win32().GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(windows, length) + L"\\SystemTemp";
}

// 32 lower-case hexadecimal digits; empty when the random source fails.
std::wstring randomName()
{
    unsigned char bytes[16] = {};
    if (!platform::win32().SystemFunction036(bytes, sizeof(bytes)))
        return {};
    wchar_t text[2 * sizeof(bytes) + 1] = {};
    for (size_t i = 0; i < sizeof(bytes); ++i)
        std::swprintf(text + 2 * i, 3, L"%02x", bytes[i]);
    return text;
}

// A fresh, held folder in `base`; nothing when the base refuses one.
bool makeIn(const std::wstring& base, const std::wstring& productName, std::wstring& path,
            platform::UniqueFolderHold& hold)
{
    if (base.empty() || !isPlainFolderPath(base))
        return false;
    for (int draw = 0; draw < maxDraws; ++draw)
    {
        const std::wstring random = randomName();
        if (random.empty())
            return false;
        path = base + L"\\Install-" + productName + L"-" + random;
        const DWORD error = createProtectedFolder(path, protectedDacl);
        if (error == ERROR_ALREADY_EXISTS)
            continue;
        if (error != ERROR_SUCCESS)
            return false;
        hold = holdFolder(path);
        return hold.isValid();
    }
    return false;
}

} // namespace

std::wstring StagingDirectory::make(const std::wstring& productName)
{
    std::wstring path;
    platform::UniqueFolderHold made;
    // SystemTemp may exist and still refuse administrators: then Program Files.
    if (!makeIn(systemTemp(), productName, path, made) && !makeIn(programFilesFolder(), productName, path, made))
        return {};
    std::lock_guard<std::mutex> guard(lock);
    folder = path;
    hold = std::move(made);
    return path;
}

std::wstring StagingDirectory::path() const
{
    std::lock_guard<std::mutex> guard(lock);
    return folder;
}

void StagingDirectory::remove()
{
    std::wstring path;
    platform::UniqueFolderHold held;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (folder.empty())
            return;
        path = std::move(folder);
        folder.clear();
        held = std::move(hold);
    }
    deleteHeldFolder(path, std::move(held));
}
