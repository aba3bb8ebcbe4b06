#pragma once
// What an installation placed, kept in its directory for whoever removes it
// later (the project's uninstaller, or a product's own): its folders and
// files relative to the directory (files with size and CRC-32, so that one
// the user changed can be told apart), the registry values and keys it
// wrote, the shortcuts and per-user files it made, and for whom. Plain UTF-8
// text, a line an entry, fields apart by tabs (no name the installer takes
// holds one); docs/architecture.md gives the format. Written beside its name,
// flushed and renamed over it, so that a record read is always one that was
// written whole. Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace tool
{

// Its name in the installation directory.
constexpr wchar_t installRecordName[] = L"installation.record";

struct InstallRecord
{
    struct File
    {
        std::wstring path;  // relative to the installation directory, backslashes
        std::uint64_t size = 0;
        std::uint32_t crc = 0;  // CRC-32 of its bytes, as 7z stores it
    };
    struct Value
    {
        std::wstring root;  // "HKLM", or "HKCU" for the user of `user`
        std::wstring user;  // that user's SID; empty for HKLM
        std::wstring key;   // below the root
        std::wstring name;
    };
    struct Key
    {
        std::wstring root;
        std::wstring user;
        std::wstring key;  // a key the installation made: removed once empty
    };
    struct Shortcut
    {
        std::wstring user;  // the SID of whose profile it is in; empty: all users
        std::wstring path;  // full path
    };
    struct UserFile
    {
        std::wstring user;  // SID
        std::wstring path;  // full path in that user's profile
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
    };

    std::wstring version;               // the installed version, as "0.1.6"
    std::vector<std::wstring> folders;  // relative, parents before children
    std::vector<File> files;
    std::vector<Value> values;
    std::vector<Key> keys;
    std::vector<Shortcut> shortcuts;  // those made
    std::vector<UserFile> userFiles;
    bool withoutShortcuts = false;  // none asked for (/NOICONS)
    // Shortcuts an earlier run made and the user has removed since: not
    // made again, and nothing to remove.
    std::vector<Shortcut> removedShortcuts;
};

// True once the record is on disk under `path`, whole; the earlier one
// stays whole otherwise. The file is made for administrators to change
// and everyone else to read, whatever its folder passes on: those who may
// change it decide what an elevated uninstaller removes.
bool writeInstallRecord(const std::wstring& path, const InstallRecord& record);

enum class RecordRead
{
    missing,
    read,
    unreadable
};
// `record` is filled only when read: a record of another kind, cut short or
// with a line it does not know is unreadable, never read in part.
RecordRead readInstallRecord(const std::wstring& path, InstallRecord& record);

// The record's text, and its reading from text; for the two above and
// their tests.
std::string installRecordText(const InstallRecord& record);
bool parseInstallRecord(const std::string& text, InstallRecord& record);

}  // namespace tool
