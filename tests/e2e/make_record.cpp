// make_record.exe <installation directory> [<per-user file>...]
// Writes, for the journeys, the installation record that an installation
// into the directory leaves: every file (size and CRC-32) and folder below
// it, the registry values and keys the installer writes that are there (the
// uninstall entry, the product key, the version key in both roots, the
// user's own as this user's), the launcher's shortcuts that are there, and
// the per-user files named. It writes through the record's own unit
// (tool/install_record.h), and only when there is no record yet: an
// installer that writes its own keeps it. Exit code 0 once a record is there.
#include "tool/install_record.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tool::InstallRecord;
using tool::installRecordName;
using tool::readInstallRecord;
using tool::RecordRead;
using tool::writeInstallRecord;

namespace
{

// Gives the SID of this process's user as text, or an empty string when the token cannot be opened
// or read, which wmain turns into exit code 4.
std::wstring ownSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // A SID takes at most 68 bytes, so 256 hold TOKEN_USER and the SID behind it without asking
    // for the size first. The Sid pointer leads into this buffer, which must outlive the
    // conversion below.
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    const BOOL read = ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    if (!read || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    const std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// Reads the whole file into memory; an empty one gives size 0 and CRC 0. When the file cannot be
// opened it returns false and leaves both outputs untouched.
bool sizeAndCrc(const std::wstring& path, std::uint64_t& size, std::uint32_t& crc)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size = bytes.size();
    crc = static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return true;
}

// Walks depth first and records paths relative to the installation directory: with relative "bin",
// an entry "a.dll" is stored as "bin\a.dll". A folder is listed before what lies in it. False
// means that some folder or file could not be read, though the walk still goes on through the
// rest.
bool addTree(const std::wstring& directory, const std::wstring& relative, InstallRecord& record)
{
    WIN32_FIND_DATAW found = {};
    const std::wstring folder = relative.empty() ? directory : directory + L"\\" + relative;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool complete = true;
    do
    {
        const std::wstring name = found.cFileName;
        // Following "." or ".." would recurse without end. The record's own name is skipped at the
        // top level only; a file of that name deeper down is listed like any other.
        if (name == L"." || name == L".." || (relative.empty() && name == installRecordName))
            continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            record.folders.push_back(path);
            // The call stands left of &&, so an earlier failure does not short-circuit the walk of
            // this folder.
            complete = addTree(directory, path, record) && complete;
            continue;
        }
        InstallRecord::File file{path};
        complete = sizeAndCrc(directory + L"\\" + path, file.size, file.crc) && complete;
        record.files.push_back(file);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return complete;
}

// With no data or size pointer the query only tests presence, whatever the value's type.
bool valueExists(HKEY root, const std::wstring& key, const std::wstring& name)
{
    return ::RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Values are listed only when present, keys without a check. Entries under HKLM carry an empty
// user, those under HKCU the SID, because HKCU means a different hive for each user.
void addRegistry(const std::wstring& sid, InstallRecord& record)
{
    const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix";
    const std::wstring product = L"Software\\Tavrenco\\Plovix";
    const std::wstring version = product + L"\\version";
    struct Root
    {
        HKEY key;
        const wchar_t* name;
        std::wstring user;
    };
    const Root roots[] = {{HKEY_LOCAL_MACHINE, L"HKLM", L""}, {HKEY_CURRENT_USER, L"HKCU", sid}};
    for (const wchar_t* name :
         {L"DisplayName", L"UninstallString", L"QuietUninstallString", L"DisplayIcon", L"DisplayVersion", L"Publisher",
          L"InstallLocation", L"EstimatedSize", L"NoModify", L"NoRepair"})
        if (valueExists(HKEY_LOCAL_MACHINE, uninstall, name))
            record.values.push_back({L"HKLM", L"", uninstall, name});
    if (valueExists(HKEY_LOCAL_MACHINE, product, L"InstallPath"))
        record.values.push_back({L"HKLM", L"", product, L"InstallPath"});
    for (const Root& root : roots)
    {
        for (const wchar_t* name : {L"current", L"last", L"LastCheckTime"})
            if (valueExists(root.key, version, name))
                record.values.push_back({root.name, root.user, version, name});
        // Child before parent, so whoever goes through the list in order meets a key ahead of the
        // one that contains it.
        for (const std::wstring& key : {version, product, std::wstring(L"Software\\Tavrenco")})
            record.keys.push_back({root.name, root.user, key});
    }
    record.keys.push_back({L"HKLM", L"", uninstall});
}

std::wstring folderPath(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

// Shortcuts in the user's own folders carry the SID, those in the common folders an empty user.
// The test looks at the .lnk file itself, not at its target.
void addShortcuts(const std::wstring& sid, InstallRecord& record)
{
    const struct
    {
        int csidl;
        const wchar_t* below;
        std::wstring user;
    } links[] = {
        {CSIDL_DESKTOPDIRECTORY, L"\\Plovix.lnk", sid},
        {CSIDL_PROGRAMS, L"\\Tavrenco\\Plovix\\Plovix.lnk", sid},
        {CSIDL_COMMON_DESKTOPDIRECTORY, L"\\Plovix.lnk", L""},
        {CSIDL_COMMON_PROGRAMS, L"\\Tavrenco\\Plovix\\Plovix.lnk", L""},
    };
    for (const auto& link : links)
    {
        const std::wstring path = folderPath(link.csidl) + link.below;
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            record.shortcuts.push_back({link.user, path});
    }
}

}  // namespace

// Gathers everything in memory and writes last, so a failed step leaves no new record. Exit codes:
// 1 the write failed, 2 no directory given, 3 no version in the registry, 4 no SID or an
// incomplete walk, 5 a per-user file that cannot be read.
int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    const std::wstring directory = argv[1];
    const std::wstring path = directory + L"\\" + installRecordName;
    InstallRecord existing;
    // Only a record that reads successfully ends the program here; any other result leads on to a
    // new one at the same path.
    if (readInstallRecord(path, existing) == RecordRead::read)
        return 0;
    const std::wstring sid = ownSid();
    InstallRecord record;
    wchar_t version[64] = {};
    // RegGetValueW counts bytes, not characters: 128 here for 64 wide characters, terminator
    // included. A longer version fails the call and gives exit code 3.
    DWORD bytes = sizeof(version);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tavrenco\\Plovix\\version", L"current", RRF_RT_REG_SZ, nullptr,
                       version, &bytes)
        != ERROR_SUCCESS)
        return 3;
    record.version = version;
    if (sid.empty() || !addTree(directory, L"", record))
        return 4;
    addRegistry(sid, record);
    addShortcuts(sid, record);
    for (int i = 2; i < argc; ++i)
    {
        InstallRecord::UserFile file{sid, argv[i]};
        if (!sizeAndCrc(file.path, file.size, file.crc))
            return 5;
        record.userFiles.push_back(file);
    }
    return writeInstallRecord(path, record) ? 0 : 1;
}
