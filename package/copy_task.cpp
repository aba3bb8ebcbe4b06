#include "package/copy_task.h"

#include "package/entry_name.h"
#include "package/installation_report.h"
#include "package/staging_directory.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/paths.h"
#include "tool/twlog.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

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

    // The folders this copy made, deepest first, each let go and removed;
    // what is left in one keeps it.
    void removeMade()
    {
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        {
            held.erase(*folder);
            platform::win32().RemoveDirectoryW(folder->c_str());
        }
        made.clear();
    }

private:
    bool hold(const std::wstring& folder)
    {
        if (held.count(folder) != 0)
            return true;
        const bool existed = fileExists(folder);
        ensureDirectory(folder);  // its parent is held already
        platform::UniqueFolderHold handle = holdFolder(folder);
        if (!existed && fileExists(folder))
            made.push_back(folder);
        if (!handle)
            return false;
        held.emplace(folder, std::move(handle));
        return true;
    }

    std::wstring root;
    std::map<std::wstring, platform::UniqueFolderHold> held;
    std::vector<std::wstring> made;
};

// Another process may hold a fresh file for a moment, as virus scanners do:
// a sharing or lock violation is tried again for up to 2 s. `attempt`
// returns ERROR_SUCCESS or its error, and so does this.
template <typename Attempt>
DWORD retryWhileHeld(Attempt attempt)
{
    constexpr ULONGLONG patience = 2000;
    constexpr DWORD pause = 50;
    auto& api = platform::win32();
    const ULONGLONG start = api.GetTickCount64();
    for (;;)
    {
        const DWORD error = attempt();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
            || api.GetTickCount64() - start >= patience)
            return error;
        api.Sleep(pause);
    }
}

DWORD resultOf(BOOL done)
{
    return done ? ERROR_SUCCESS : platform::win32().GetLastError();
}

DWORD orRefused(DWORD error)
{
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_CANT_ACCESS_FILE);
}

// What the copy changed in the installation directory, undone unless the
// copy finished (also when a task throws): the files it wrote are deleted,
// the files they replaced come back from where they were kept aside, and the
// folders it made are removed. So a failed update leaves the earlier
// installation as it was.
class CopyUndo
{
public:
    // Replaced files are kept aside in a folder of their own in `staging`.
    CopyUndo(HeldFolders& folders, std::wstring staging) : folders(folders), staging(std::move(staging)) {}
    ~CopyUndo()
    {
        if (!finished)
            undo();
    }
    CopyUndo(const CopyUndo&) = delete;
    CopyUndo& operator=(const CopyUndo&) = delete;

    // Before `target` is written: an existing file is moved aside.
    // ERROR_SUCCESS or the error that stopped it.
    DWORD prepare(const std::wstring& target)
    {
        if (fileExists(target))
        {
            if (keptFolder.empty() && !makeKeptFolder())
                return platform::win32().GetLastError();
            const std::wstring kept = keptFolder + L'\\' + std::to_wstring(keptAside.size());
            const DWORD moved = retryWhileHeld(
                [&] { return resultOf(platform::win32().MoveFileW(target.c_str(), kept.c_str())); });
            if (moved != ERROR_SUCCESS)
                return moved;
            keptAside.emplace_back(target, kept);
        }
        written.push_back(target);
        return ERROR_SUCCESS;
    }

    void finish() { finished = true; }

private:
    bool makeKeptFolder()
    {
        // A name the package's own folders do not already take.
        auto& api = platform::win32();
        for (int n = 0; n < 1000; ++n)
        {
            const std::wstring folder = staging + L"\\kept-aside-" + std::to_wstring(n);
            if (api.CreateDirectoryW(folder.c_str(), nullptr))
            {
                keptFolder = folder;
                return true;
            }
            if (api.GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
        return false;
    }

    void undo()
    {
        auto& api = platform::win32();
        for (const std::wstring& target : written)
            api.DeleteFileW(target.c_str());
        for (const auto& [target, kept] : keptAside)
            api.MoveFileW(kept.c_str(), target.c_str());
        folders.removeMade();
    }

    HeldFolders& folders;
    std::wstring staging;
    std::wstring keptFolder;
    std::vector<std::wstring> written;
    std::vector<std::pair<std::wstring, std::wstring>> keptAside;  // target, where it was kept
    bool finished = false;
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

void copyTask(const StagingDirectory& staging, const std::wstring& installDirectory, InstallationReport& report,
              const std::function<void()>& finishingSteps)
{
    copyUnpackedFiles(staging.path(), installDirectory, report, finishingSteps);
}

void copyUnpackedFiles(const std::wstring& source, const std::wstring& destination, InstallationReport& report,
                       const std::function<void()>& finishingSteps)
{
    report.copyStarted();
    std::vector<std::wstring> files;
    std::vector<std::wstring> emptyFolders;
    if (!collectFiles(source, L"*", files, emptyFolders))
    {
        report.copyFailed();
        return;
    }
    // The top level (launcher, uninstaller) last: until the new version's
    // folder is complete, the earlier launcher keeps starting the earlier
    // version.
    const auto topLevel = std::stable_partition(files.begin(), files.end(), [&](const std::wstring& file) {
        return file.find(L'\\', source.size() + 1) != std::wstring::npos;
    });

    HeldFolders folders(destination);
    CopyUndo undo(folders, source);
    // On one volume a file is renamed into place rather than written twice.
    bool moving = onSameVolume(source, destination);
    auto place = [&](const std::wstring& file, const std::wstring& target) {
        if (moving)
        {
            const DWORD moved = retryWhileHeld([&] { return moveInheritingAccess(file, target); });
            if (moved != ERROR_NOT_SAME_DEVICE)
                return moved;
            moving = false;
        }
        return retryWhileHeld(
            [&] { return resultOf(platform::win32().CopyFileW(file.c_str(), target.c_str(), FALSE)); });
    };
    // ERROR_SUCCESS, or why the file could not be put in place.
    auto placeFile = [&](const std::wstring& file, const std::wstring& relative, const std::wstring& target) {
        // A folder or file on the way that is a link: the system may have
        // no error for it.
        if (!folders.holdFoldersOf(relative))
            return orRefused(platform::win32().GetLastError());
        if (isReparsePointPath(target))
            return static_cast<DWORD>(ERROR_CANT_ACCESS_FILE);
        const DWORD prepared = undo.prepare(target);
        return prepared == ERROR_SUCCESS ? place(file, target) : prepared;
    };
    auto copyFile = [&](const std::wstring& file) {
        const std::wstring relative = file.substr(source.size());
        const std::wstring target = destination + relative;
        const DWORD error = placeFile(file, relative, target);
        if (error == ERROR_SUCCESS)
            return true;
        TwLogLine("Launcher", "package\\copy_task", "copyUnpackedFiles", __LINE__)
            << L"copy failed at " << target << lastErrorTag << static_cast<std::uint32_t>(error)
            << L"; what the copy changed is undone";
        return false;
    };
    const auto count = static_cast<std::uint32_t>(files.size());
    std::uint32_t done = 0;
    auto copyFiles = [&](auto first, auto last) {
        for (; first != last; ++first)
        {
            if (!copyFile(*first))
                return false;
            report.copyProgress(++done, count);
        }
        return true;
    };
    // The product may rely on a folder it ships empty (for plug-ins, logs).
    auto makeEmptyFolders = [&] {
        for (const std::wstring& folder : emptyFolders)
        {
            const std::wstring relative = folder.substr(source.size());
            if (!standsForUserFolder(relative) && !folders.holdFoldersOf(relative + L'\\'))
                return false;
        }
        return true;
    };
    if (!copyFiles(files.begin(), topLevel) || !makeEmptyFolders() || !copyFiles(topLevel, files.end()))
    {
        report.copyFailed();
        return;
    }
    undo.finish();
    if (finishingSteps)
        finishingSteps();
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
