#include "tool/paths.h"

#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/desktop_user.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace tool
{

namespace
{

// Listing access makes the holder's sharing count on Windows (a handle with
// attribute access alone restricts no one); no delete sharing, so no other
// process can rename or delete the folder, nor open it to do so. The holder
// may also read who may change the folder.
constexpr DWORD holdAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Deleting, and undoing a read-only attribute first.
constexpr DWORD deleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD noDeleteSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool isReparsePoint(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DWORD pathAttributes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!platform::win32().GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

// The entry itself, never what a link names (on Windows; Wine opens what a
// link names however it is asked, which is why callers compare with the path).
platform::UniqueFile openWithoutFollowing(const std::wstring& path, DWORD access)
{
    return platform::UniqueFile(
        platform::win32().CreateFileW(path.c_str(), access, noDeleteSharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    return platform::win32().GetFileInformationByHandle(handle, &info) != FALSE;
}

bool isSameObject(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

// Gone when the handle closes.
void deleteThrough(HANDLE handle, DWORD attributes)
{
    auto& api = platform::win32();
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    {
        FILE_BASIC_INFO basic = {};  // zero times stay unchanged
        const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
        basic.FileAttributes = writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL;
        api.SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    api.SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition));
}

// Deletes the entry at `path`, a link as itself, if it is what the handle
// opened before showed: `seen`.
void deleteIfStill(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& seen)
{
    const platform::UniqueFile entry = openWithoutFollowing(path, deleteAccess);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (entry && describe(entry.get(), info) && isSameObject(info, seen))
        deleteThrough(entry.get(), info.dwFileAttributes);
}

// `listed`: the entry's attributes as its path reports them.
void deleteEntry(const std::wstring& path, DWORD listed)
{
    // Folders are held while their contents go; a folder held for deleting
    // could not be listed under Wine.
    platform::UniqueFile entry = openWithoutFollowing(path, isFolder(listed) ? holdAccess : deleteAccess);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!entry || !describe(entry.get(), info))
        return;
    const DWORD attributes = info.dwFileAttributes;
    // The path shows a link that the handle went through: keep away.
    if (isReparsePoint(listed) && !isReparsePoint(attributes))
        return;
    if (isFolder(listed) && isFolder(attributes) && !isReparsePoint(attributes))
    {
        deleteHeldFolder(path, platform::UniqueFolderHold(entry.release()));
        return;
    }
    if (isFolder(listed))
    {
        entry.reset();
        if (isReparsePoint(attributes))
            deleteIfStill(path, info);  // a junction, as itself
        return;
    }
    if (!isFolder(attributes) || isReparsePoint(attributes))
        deleteThrough(entry.get(), attributes);
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The CRC-32 of what the handle reads from its position to its end.
bool crcOfRest(HANDLE file, std::uint32_t& crc)
{
    constexpr DWORD chunk = 1 << 20;
    const auto buffer = std::make_unique<Bytef[]>(chunk);
    uLong running = ::crc32(0L, Z_NULL, 0);
    for (;;)
    {
        DWORD read = 0;
        if (!platform::win32().ReadFile(file, buffer.get(), chunk, &read, nullptr))
            return false;
        if (read == 0)
            break;
        running = ::crc32(running, buffer.get(), read);
    }
    crc = static_cast<std::uint32_t>(running);
    return true;
}

// The attributes the path shows, or why there are none: `removed` when
// nothing is there, `refused` when the system would not say.
bool lookAt(const std::wstring& path, DWORD& attributes, EntryRemoval& absence)
{
    attributes = pathAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return true;
    absence = isMissing(platform::win32().GetLastError()) ? EntryRemoval::removed : EntryRemoval::refused;
    return false;
}

// After a delete through a handle that has been closed.
EntryRemoval goneOrRefused(const std::wstring& path)
{
    return fileExists(path) ? EntryRemoval::refused : EntryRemoval::removed;
}

}  // namespace

std::wstring moduleFileName()
{
    wchar_t buffer[MAX_PATH] = {};
    platform::win32().GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return nameOf(buffer);
}

std::wstring modulePath()
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = platform::win32().GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

std::wstring programFilesFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (!platform::win32().SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
        return {};
    return folder;
}

std::wstring withBackslashes(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring folderOf(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

DWORD createProtectedFolder(const std::wstring& path, const wchar_t* sddl)
{
    auto& api = platform::win32();
    platform::UniqueLocalMemory descriptor;
    if (!api.ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.put(), nullptr))
        return api.GetLastError();
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
    if (api.CreateDirectoryW(path.c_str(), &attributes))
        return ERROR_SUCCESS;
    return api.GetLastError();
}

std::wstring localAppDataPath()
{
    // Creating it is a write into the profile.
    const AsDesktopUser asUser;
    wchar_t buffer[MAX_PATH] = {};
    if (!asUser.isReady()
        || FAILED(platform::win32().SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, asUser.token(),
                                                     SHGFP_TYPE_CURRENT, buffer)))
        return {};
    return buffer;
}

namespace
{

std::wstring productFolderIn(const std::wstring& base, const std::wstring& productFolders)
{
    if (base.empty())
        return {};
    return base + L"\\" + productFolders;
}

}  // namespace

std::wstring productDataPath(const std::wstring& productFolders)
{
    return productFolderIn(localAppDataPath(), productFolders);
}

std::wstring ownProductDataPath(const std::wstring& productFolders)
{
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(platform::win32().SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                                  SHGFP_TYPE_CURRENT, buffer)))
        return {};
    return productFolderIn(buffer, productFolders);
}

void ensureDirectory(const std::wstring& path)
{
    if (fileExists(path))
        return;
    platform::win32().SHCreateDirectory(nullptr, path.c_str());
}

void deletePath(const std::wstring& path)
{
    const DWORD attributes = pathAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        deleteEntry(path, attributes);
}

EntryRemoval deleteUnchangedFile(const std::wstring& path, std::uint64_t size, std::uint32_t crc)
{
    DWORD listed = 0;
    EntryRemoval absence = EntryRemoval::removed;
    if (!lookAt(path, listed, absence))
        return absence;
    if (isFolder(listed) || isReparsePoint(listed))
        return EntryRemoval::different;
    {
        // No write sharing: nothing changes it between the check and the delete.
        const platform::UniqueFile file(platform::win32().CreateFileW(
            path.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!file || !describe(file.get(), info))
            return EntryRemoval::refused;
        if (isFolder(info.dwFileAttributes) || isReparsePoint(info.dwFileAttributes))
            return EntryRemoval::different;
        if (((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) != size)
            return EntryRemoval::different;
        std::uint32_t found = 0;
        if (!crcOfRest(file.get(), found))
            return EntryRemoval::refused;
        if (found != crc)
            return EntryRemoval::different;
        deleteThrough(file.get(), info.dwFileAttributes);
    }
    return goneOrRefused(path);
}

EntryRemoval deleteFileOrLink(const std::wstring& path)
{
    DWORD listed = 0;
    EntryRemoval absence = EntryRemoval::removed;
    if (!lookAt(path, listed, absence))
        return absence;
    if (isFolder(listed) && !isReparsePoint(listed))
        return EntryRemoval::different;
    {
        const platform::UniqueFile entry = openWithoutFollowing(path, deleteAccess);
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!entry || !describe(entry.get(), info))
            return EntryRemoval::refused;
        // The path shows a link that the handle went through (Wine): what it
        // opened is the link's target, which stays.
        if (isReparsePoint(listed) != isReparsePoint(info.dwFileAttributes)
            || (isFolder(info.dwFileAttributes) && !isReparsePoint(info.dwFileAttributes)))
            return EntryRemoval::different;
        deleteThrough(entry.get(), info.dwFileAttributes);
    }
    return goneOrRefused(path);
}

EntryRemoval deleteEmptyFolder(const std::wstring& path)
{
    DWORD listed = 0;
    EntryRemoval absence = EntryRemoval::removed;
    if (!lookAt(path, listed, absence))
        return absence;
    if (!isFolder(listed) || isReparsePoint(listed))
        return EntryRemoval::different;
    {
        const platform::UniqueFile entry = openWithoutFollowing(path, deleteAccess);
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!entry || !describe(entry.get(), info))
            return EntryRemoval::refused;
        if (!isFolder(info.dwFileAttributes) || isReparsePoint(info.dwFileAttributes))
            return EntryRemoval::different;
        // The system refuses to delete a folder that is not empty.
        deleteThrough(entry.get(), info.dwFileAttributes);
    }
    if (!fileExists(path))
        return EntryRemoval::removed;
    // Listed once the handle is closed: Wine lists no folder opened for deleting.
    std::vector<FolderEntry> inside;
    return listFolder(path, L"*", inside) && !inside.empty() ? EntryRemoval::holdsOthers : EntryRemoval::refused;
}

bool isPlainFolderPath(const std::wstring& path)
{
    auto isPlain = [](const std::wstring& folder) {
        const DWORD attributes = pathAttributes(folder);
        return isFolder(attributes) && !isReparsePoint(attributes);
    };
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\' || !isPlain(path.substr(0, 3)))
        return false;
    for (size_t end = path.find(L'\\', 3); end != std::wstring::npos; end = path.find(L'\\', end + 1))
        if (!isPlain(path.substr(0, end)))
            return false;
    return isPlain(path);
}

platform::UniqueFolderHold holdFolder(const std::wstring& path)
{
    const DWORD listed = pathAttributes(path);
    if (!isFolder(listed) || isReparsePoint(listed))
        return {};
    platform::UniqueFile folder = openWithoutFollowing(path, holdAccess);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!folder || !describe(folder.get(), info) || !isFolder(info.dwFileAttributes)
        || isReparsePoint(info.dwFileAttributes))
        return {};
    return platform::UniqueFolderHold(folder.release());
}

platform::UniqueFolderHold holdForRemoval(const std::wstring& path)
{
    // Asking for delete access is refused while another handle shares no
    // deleting. The probe then makes way for an ordinary hold: a folder
    // opened for deleting cannot be listed under Wine.
    {
        const platform::UniqueFile probe(platform::win32().CreateFileW(
            path.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!probe)
            return {};
    }
    return holdFolder(path);
}

bool deleteHeldFolder(const std::wstring& path, platform::UniqueFolderHold held)
{
    BY_HANDLE_FILE_INFORMATION seen = {};
    if (!held || !describe(held.get(), seen))
        return false;
    // Listed in full before anything goes, so that deleting does not disturb
    // the search.
    std::vector<FolderEntry> entries;
    listFolder(path, L"*", entries);
    for (const FolderEntry& entry : entries)
        deleteEntry(path + L'\\' + entry.name, entry.attributes);
    // Deleting needs the name free of the hold's sharing; what is deleted
    // then must still be the folder held.
    held.reset();
    deleteIfStill(path, seen);
    return !fileExists(path);
}

DWORD resetToInheritedAccess(const std::wstring& path)
{
    auto& api = platform::win32();
    const platform::UniqueFile entry(
        api.CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry)
        return api.GetLastError();
    // A null DACL would grant everyone everything; an empty one that is not
    // protected holds only what the folder passes on.
    ACL empty = {};
    if (!api.InitializeAcl(&empty, sizeof(empty), ACL_REVISION))
        return api.GetLastError();
    return api.SetSecurityInfo(entry.get(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &empty, nullptr);
}

bool fileExists(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return platform::win32().GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

bool isReparsePointPath(const std::wstring& path)
{
    return isReparsePoint(pathAttributes(path));
}

bool listFolder(const std::wstring& folder, const std::wstring& pattern, std::vector<FolderEntry>& entries)
{
    auto& api = platform::win32();
    WIN32_FIND_DATAW found = {};
    const platform::UniqueFind search(api.FindFirstFileW((folder + L'\\' + pattern).c_str(), &found));
    if (!search)
        return false;
    do
    {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back(
                {name, found.dwFileAttributes, (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow});
    } while (api.FindNextFileW(search.get(), &found));
    return api.GetLastError() == ERROR_NO_MORE_FILES;
}

bool totalFileBytes(const std::wstring& folder, std::uint64_t& bytes)
{
    std::vector<FolderEntry> entries;
    if (!listFolder(folder, L"*", entries))
        return false;
    for (const FolderEntry& entry : entries)
    {
        if (isReparsePoint(entry.attributes))
            continue;
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            bytes += entry.bytes;
        else if (!totalFileBytes(folder + L'\\' + entry.name, bytes))
            return false;
    }
    return true;
}

}  // namespace tool
