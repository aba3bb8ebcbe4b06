#include "package/copy_task.h"

#include "package/entry_name.h"
#include "package/installation_report.h"
#include "package/staging_directory.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/paths.h"

#include <cstdint>
#include <map>

namespace
{

// The folders below the installation directory that the copy has reached,
// each made when missing and held from then on.
class HeldFolders
{
public:
    explicit HeldFolders(std::wstring root) : root(std::move(root)) {}

    // Every folder between the root and the file `relative` (which begins
    // with a backslash); false when one is not a plain folder.
    bool holdFoldersOf(const std::wstring& relative)
    {
        for (size_t end = relative.find(L'\\', 1); end != std::wstring::npos; end = relative.find(L'\\', end + 1))
            if (!hold(root + relative.substr(0, end)))
                return false;
        return true;
    }

private:
    bool hold(const std::wstring& folder)
    {
        if (held.count(folder) != 0)
            return true;
        ensureDirectory(folder);  // its parent is held already
        platform::UniqueFolderHold handle = holdFolder(folder);
        if (!handle)
            return false;
        held.emplace(folder, std::move(handle));
        return true;
    }

    std::wstring root;
    std::map<std::wstring, platform::UniqueFolderHold> held;
};

// A package's folder entries "AppData" and "TEMP" stand for the per-user
// folders where the extraction put the entries named "AppData\..." and
// "TEMP\..."; in staging they are left empty.
bool standsForUserFolder(const std::wstring& relative)
{
    return relative.find(L'\\', 1) == std::wstring::npos
           && redirectOf(relative.substr(1) + L'\\') != EntryRedirect::none;
}

} // namespace

void copyTask(const StagingDirectory& staging, const std::wstring& installDirectory, InstallationReport& report)
{
    copyUnpackedFiles(staging.path(), installDirectory, report);
}

void copyUnpackedFiles(const std::wstring& source, const std::wstring& destination, InstallationReport& report)
{
    report.copyStarted();
    std::vector<std::wstring> files;
    std::vector<std::wstring> emptyFolders;
    if (!collectFiles(source, L"*", files, emptyFolders))
    {
        report.copyFailed();
        return;
    }

    HeldFolders folders(destination);
    const auto count = static_cast<std::uint32_t>(files.size());
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::wstring& file = files[k];
        const std::wstring relative = file.substr(source.size());
        const std::wstring target = destination + relative;
        if (!folders.holdFoldersOf(relative) || isReparsePointPath(target)
            || !platform::win32().CopyFileW(file.c_str(), target.c_str(), FALSE))
        {
            report.copyFailed();
            return;
        }
        report.copyProgress(k + 1, count);
    }
    // The product may rely on a folder it ships empty (for plug-ins, logs).
    for (const std::wstring& folder : emptyFolders)
    {
        const std::wstring relative = folder.substr(source.size());
        if (standsForUserFolder(relative))
            continue;
        if (!folders.holdFoldersOf(relative + L'\\'))
        {
            report.copyFailed();
            return;
        }
    }
    report.installComplete();
}

bool collectFiles(const std::wstring& root, const std::wstring& pattern, std::vector<std::wstring>& files,
                  std::vector<std::wstring>& emptyFolders)
{
    files.clear();
    emptyFolders.clear();
    std::vector<std::wstring> folders{root};
    while (!folders.empty())
    {
        const std::wstring folder = folders.back();
        folders.pop_back();

        std::vector<FolderEntry> entries;
        if (!listFolder(folder, pattern, entries))
            return false;
        if (entries.empty() && folder != root)
            emptyFolders.push_back(folder);
        for (const FolderEntry& entry : entries)
        {
            if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                folders.push_back(folder + L'\\' + entry.name);
            else
                files.push_back(folder + L'\\' + entry.name);
        }
    }
    return true;
}
