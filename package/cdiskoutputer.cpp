#include "package/cdiskoutputer.h"

#include "package/entry_name.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/desktop_user.h"
#include "tool/paths.h"
#include "tool/twfile.h"
#include "tool/twlog.h"

#include <algorithm>
#include <utility>

namespace package
{

using tool::AsDesktopUser;
using tool::lastErrorTag;
using tool::localAppDataPath;
using tool::TwLogLine;
using tool::withBackslashes;
using tool::writeBounded;

namespace
{

constexpr int moveAsideRounds = 5;
constexpr wchar_t oldSuffix[] = L".old";
// A profile's file is written beside its name, then renamed over it: a kill
// never leaves it cut short. As long as ".old", which fitsTheSystem allows for.
constexpr wchar_t besideSuffix[] = L".new";
constexpr size_t oldSuffixLength = 4;
// CreateDirectoryW leaves room for an 8.3 name below a folder.
constexpr size_t longestFolderPath = MAX_PATH - 12 - 1;
constexpr size_t longestFilePath = MAX_PATH - 1;

bool fitsTheSystem(const std::wstring& target, bool isFolder)
{
    if (isFolder)
        return target.size() <= longestFolderPath;
    return target.size() + oldSuffixLength <= longestFilePath;
}

// The TEMP of the token's user, as that user's own programs see it; ours may
// be another account's. Empty when it is unset or does not fit.
std::wstring userTemp(HANDLE token)
{
    wchar_t buffer[MAX_PATH] = {};
    if (!platform::win32().ExpandEnvironmentStringsForUserW(token, L"%TEMP%", buffer, MAX_PATH - 1))
        return {};
    const std::wstring temp = buffer;
    return temp.find(L'%') == std::wstring::npos ? temp : std::wstring();
}

// Whatever cannot be replaced in place continues as "<target>.old"; the one
// from an earlier round or run makes room first.
void moveTargetAside(const std::wstring& target)
{
    const std::wstring old = target + oldSuffix;
    platform::win32().DeleteFileW(old.c_str());
    moveAside(target, old);
}

platform::UniqueFile openForWriting(const std::wstring& target)
{
    for (int round = 0;; ++round)
    {
        platform::UniqueFile file(platform::win32().CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || round == moveAsideRounds)
            return file;
        moveTargetAside(target);
    }
}

// The written file takes the target's name, replacing what is there; what
// cannot be replaced (held open) goes aside first, as for any target.
bool renameOver(const std::wstring& written, const std::wstring& target)
{
    auto& api = platform::win32();
    for (int round = 0;; ++round)
    {
        if (api.MoveFileExW(written.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        if (round == moveAsideRounds)
        {
            api.DeleteFileW(written.c_str());
            return false;
        }
        moveTargetAside(target);
    }
}

bool writeAll(HANDLE file, const unsigned char* data, std::uint32_t size)
{
    bool callFailed = false;
    return writeBounded(file, data, size, callFailed) == size;
}

// Cuts the file back to `size` bytes and continues writing there.
bool truncateTo(HANDLE file, std::uint64_t size)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size);
    return platform::win32().SetFilePointerEx(file, position, nullptr, FILE_BEGIN)
        && platform::win32().SetEndOfFile(file);
}

}  // namespace

CDiskOutputer::CDiskOutputer(const std::wstring& folder, ProgressSink progress)
    : baseDir(folder), progress(std::move(progress))
{
    if (baseDir.empty())
        return;
    baseDir = withBackslashes(baseDir);
    if (baseDir.back() != L'\\')
        baseDir += L'\\';
}

bool CDiskOutputer::prepare(std::uint64_t unpackedSize)
{
    ULARGE_INTEGER available = {};
    const wchar_t* volume = baseDir.empty() ? nullptr : baseDir.c_str();
    return platform::win32().GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr)
        && available.QuadPart >= unpackedSize;
}

bool CDiskOutputer::openEntry(const std::wstring& name, bool isFolder)
{
    file.reset();
    skipping = false;
    profileTarget.clear();
    const EntryRedirect redirect = redirectOf(name);
    const auto open = [&](const std::wstring& userFolder) {
        const std::wstring target = _targetPath(name, redirect, userFolder);
        if (target.empty() || !fitsTheSystem(target, isFolder))
            return false;
        _confirmFilePath(target);
        if (isFolder)
        {
            platform::win32().SHCreateDirectory(nullptr, target.c_str());
            return true;
        }
        if (redirect != EntryRedirect::none)
        {
            profileTarget = target;
            profileEntry = name;
        }
        file = openForWriting(redirect == EntryRedirect::none ? target : target + besideSuffix);
        fileSize = 0;
        retriesLeft = moveAsideRounds;
        return file.isValid();
    };
    if (redirect == EntryRedirect::none)
        return open({});
    // The user's own folders, which the user can redirect: opened as the
    // desktop user, so that Windows checks that user's rights, not ours.
    // Without a desktop user there is no profile to write into.
    const AsDesktopUser asUser;
    if (asUser.isWithoutUser())
    {
        skipping = true;
        return true;
    }
    if (!asUser.isReady())
        return false;
    return open(redirect == EntryRedirect::appData ? localAppDataPath() : userTemp(asUser.token()));
}

bool CDiskOutputer::writeData(const unsigned char* data, std::uint32_t size)
{
    if (skipping)
        return true;
    if (!file)
        return false;
    // Moving the target aside cannot help here: this handle keeps it in
    // place. Write the piece again where it began instead.
    bool written = writeAll(file.get(), data, size);
    for (; !written && retriesLeft > 0; --retriesLeft)
        written = truncateTo(file.get(), fileSize) && writeAll(file.get(), data, size);
    if (written)
        fileSize += size;
    return written;
}

bool CDiskOutputer::closeEntry()
{
    file.reset();
    if (profileTarget.empty())
        return true;
    const std::wstring target = std::move(profileTarget);
    profileTarget.clear();
    const AsDesktopUser asUser;
    if (!asUser.isReady() || !renameOver(target + besideSuffix, target))
        return false;
    placedInProfile.push_back({profileEntry, target});
    return true;
}

bool CDiskOutputer::complete()
{
    file.reset();
    // An entry left open never takes its name.
    if (!profileTarget.empty())
    {
        const AsDesktopUser asUser;
        if (asUser.isReady())
            platform::win32().DeleteFileW((profileTarget + besideSuffix).c_str());
        profileTarget.clear();
    }
    return true;
}

void CDiskOutputer::reportProgress(std::uint32_t current, std::uint32_t total)
{
    if (progress)
        progress(current, total);
}

std::wstring CDiskOutputer::_targetPath(const std::wstring& name, EntryRedirect redirect,
                                        const std::wstring& userFolder) const
{
    std::wstring target;
    if (redirect == EntryRedirect::none)
        target = baseDir + name;
    // An unknown user folder never becomes a path from the drive's root.
    else if (!userFolder.empty())
        target = userFolder + L'\\' + name.substr(name.find(L'\\') + 1);
    // 7-Zip writes "/" between folder levels; the folder check and the shell
    // see only backslashes, and a package without an entry for each folder
    // must still get its folders made.
    return withBackslashes(target);
}

void CDiskOutputer::_confirmFilePath(const std::wstring& target)
{
    wchar_t folder[MAX_PATH] = {};
    target.copy(folder, MAX_PATH - 1);
    platform::win32().PathRemoveFileSpecW(folder);
    if (platform::win32().PathFileExistsW(folder))
        return;
    if (platform::win32().SHCreateDirectory(nullptr, folder) == ERROR_SUCCESS)
        return;
    const auto error = static_cast<std::uint32_t>(platform::win32().GetLastError());
    // Another lane's writer may have made it meanwhile.
    if (platform::win32().PathFileExistsW(folder))
        return;
    // Module, file, function and line in the log's fixed origin format, which
    // its readers match on: not this file's own place.
    TwLogLine("Launcher", "..\\..\\Source\\installer", "CDiskOutputer::_confirmFilePath", 225)
        << L"SHCreateDirectory fail, path is " << folder << lastErrorTag << error;
}

DWORD moveAside(const std::wstring& source, const std::wstring& destination)
{
    if (source.size() >= MAX_PATH || destination.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    // With c_str()'s own NUL, each a one-entry list as the shell wants it.
    std::wstring from = source;
    std::wstring to = destination;
    from.push_back(L'\0');
    to.push_back(L'\0');

    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_RENAME;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    if (platform::win32().SHFileOperationW(&operation) == 0)
        return 0;
    if (platform::win32().MoveFileW(source.c_str(), destination.c_str()))
        return 0;
    const DWORD error = platform::win32().GetLastError();
    return error != 0 ? error : 1;
}

}  // namespace package
