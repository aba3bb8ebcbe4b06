#include "package/package_record.h"

#include "package/entry_name.h"
#include "tool/paths.h"
#include "tool/strings.h"

#include <map>

namespace package
{

using tool::InstallRecord;
using tool::installRecordName;
using tool::toLowerCopy;
using tool::withBackslashes;

namespace
{

bool standsForUserFolder(const std::wstring& name)
{
    return redirectOf(name) != EntryRedirect::none || redirectOf(name + L'\\') != EntryRedirect::none;
}

bool isTheRecord(const std::wstring& name)
{
    return name.find(L'\\') == std::wstring::npos && toLowerCopy(name) == toLowerCopy(installRecordName);
}

}  // namespace

InstallRecord packageRecord(const std::vector<StoredEntry>& entries, const std::vector<ProfileFile>& profileFiles,
                            const std::wstring& userSid)
{
    InstallRecord record;
    // Case does not tell two names apart on Windows; the first spelling is kept.
    std::map<std::wstring, std::wstring> folders;
    std::map<std::wstring, const StoredEntry*> byName;
    for (const StoredEntry& entry : entries)
    {
        const std::wstring name = withBackslashes(entry.name);
        byName[toLowerCopy(name)] = &entry;
        if (standsForUserFolder(name) || isTheRecord(name))
            continue;
        if (entry.isFolder)
            folders.emplace(toLowerCopy(name), name);
        else
            record.files.push_back({name, entry.size, entry.crc});
        for (size_t cut = name.rfind(L'\\'); cut != std::wstring::npos && cut > 0; cut = name.rfind(L'\\', cut - 1))
            folders.emplace(toLowerCopy(name.substr(0, cut)), name.substr(0, cut));
    }
    for (const auto& [key, folder] : folders)
        record.folders.push_back(folder);
    for (const ProfileFile& placed : profileFiles)
    {
        const auto found = byName.find(toLowerCopy(withBackslashes(placed.entry)));
        if (found != byName.end())
            record.userFiles.push_back({userSid, placed.path, found->second->size, found->second->crc});
    }
    return record;
}

}  // namespace package
