#include "package/staging_directory.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/folder_access.h"
#include "tool/paths.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <utility>

namespace package
{

using tool::createProtectedFolder;
using tool::deleteHeldFolder;
using tool::holdFolder;
using tool::passesChangesToOthers;

namespace
{

// Names are never chosen twice by chance; only someone who can already write
// to the directory could prepare them, and a few draws make that fail instead of loop.
constexpr int maxDraws = 8;
constexpr size_t randomDigits = 32;
constexpr wchar_t protectedDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// 32 lower-case hexadecimal digits; empty when the random source fails.
std::wstring randomName()
{
    unsigned char bytes[randomDigits / 2] = {};
    if (!platform::win32().SystemFunction036(bytes, sizeof(bytes)))
        return {};
    wchar_t text[randomDigits + 1] = {};
    for (size_t i = 0; i < sizeof(bytes); ++i)
        std::swprintf(text + 2 * i, 3, L"%02x", bytes[i]);
    return text;
}

DWORD createInheritingFolder(const std::wstring& path)
{
    auto& api = platform::win32();
    return api.CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : api.GetLastError();
}

struct MadeFolder
{
    std::wstring path;
    platform::UniqueFolderHold hold;
};

// A fresh, held folder in `directory`, made by `create`; nothing when the
// directory refuses one.
template <typename Create>
MadeFolder makeIn(const std::wstring& directory, const std::wstring& productName, Create create)
{
    for (int draw = 0; draw < maxDraws; ++draw)
    {
        const std::wstring random = randomName();
        if (random.empty())
            return {};
        MadeFolder made{directory + L"\\Install-" + productName + L"-" + random, {}};
        const DWORD error = create(made.path);
        if (error == ERROR_ALREADY_EXISTS)
            continue;
        if (error != ERROR_SUCCESS)
            return {};
        made.hold = holdFolder(made.path);
        if (!made.hold)
            return {};
        return made;
    }
    return {};
}

}  // namespace

std::wstring StagingDirectory::make(const std::wstring& directory, const std::wstring& productName)
{
    bool inheriting = true;
    MadeFolder made = makeIn(directory, productName, &createInheritingFolder);
    if (made.hold && passesChangesToOthers(made.hold.get()))
    {
        // Others could have put something into it since it was made: it is
        // deleted as it is, never followed, and not used.
        deleteHeldFolder(made.path, std::move(made.hold));
        made = makeIn(directory, productName,
                      [](const std::wstring& path) { return createProtectedFolder(path, protectedDacl); });
        inheriting = false;
    }
    if (!made.hold)
        return {};
    std::lock_guard<std::mutex> guard(lock);
    folder = made.path;
    hold = std::move(made.hold);
    inherits = inheriting;
    return folder;
}

std::wstring StagingDirectory::path() const
{
    std::lock_guard<std::mutex> guard(lock);
    return folder;
}

bool StagingDirectory::inheritsAccess() const
{
    std::lock_guard<std::mutex> guard(lock);
    return inherits;
}

bool StagingDirectory::remove()
{
    std::wstring path;
    platform::UniqueFolderHold held;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (folder.empty())
            return true;
        path = std::move(folder);
        folder.clear();
        held = std::move(hold);
    }
    return deleteHeldFolder(path, std::move(held));
}

void StagingDirectory::release()
{
    std::lock_guard<std::mutex> guard(lock);
    folder.clear();
    hold.reset();
}

bool isStagingFolderName(const std::wstring& name, const std::wstring& productName)
{
    const std::wstring prefix = L"Install-" + productName + L"-";
    if (name.size() != prefix.size() + randomDigits || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::iswxdigit(name[i]) || std::iswupper(name[i]))
            return false;
    return true;
}

}  // namespace package
