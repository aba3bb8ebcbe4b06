#include "package/leftover_staging.h"

#include "package/placement.h"
#include "package/staging_directory.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "tool/paths.h"
#include "tool/twlog.h"

#include <utility>
#include <vector>

namespace package
{

using tool::deleteHeldFolder;
using tool::FolderEntry;
using tool::holdForRemoval;
using tool::isPlainFolderPath;
using tool::listFolder;
using tool::programFilesFolder;
using tool::TwLogLine;

namespace
{

TwLogLine logLine(const char* function, std::int32_t line)
{
    return TwLogLine("Launcher", "package\\leftover_staging", function, line);
}

// The staging folders of `productName` in `base` that can be taken, each
// with the hold that keeps others away while it is dealt with.
std::vector<std::pair<std::wstring, platform::UniqueFolderHold>> takeUnheld(const std::wstring& base,
                                                                            const std::wstring& productName)
{
    std::vector<std::pair<std::wstring, platform::UniqueFolderHold>> taken;
    std::vector<FolderEntry> entries;
    listFolder(base, L"Install-*", entries);
    for (const FolderEntry& entry : entries)
    {
        if (!isStagingFolderName(entry.name, productName))
            continue;
        const std::wstring path = base + L'\\' + entry.name;
        platform::UniqueFolderHold hold = holdForRemoval(path);
        if (hold)
            taken.emplace_back(path, std::move(hold));
        else
            logLine("takeUnheld", __LINE__) << L"staging folder in use, left: " << path;
    }
    return taken;
}

// What the journal of `staging` says must be put back first; false when the
// folder must stay for a later run.
bool putBack(const std::wstring& directory, const std::wstring& staging)
{
    PlacementJournal journal;
    switch (readJournal(staging, journal))
    {
        case JournalRead::missing:
            return true;  // nothing in the directory was changed yet
        case JournalRead::unreadable:
            logLine("putBack", __LINE__) << L"journal unreadable, staging folder left: " << staging;
            return false;
        case JournalRead::read:
            break;
    }
    if (journal.switched)
        return true;
    if (undoSwitch(directory, staging, journal.entries))
    {
        logLine("putBack", __LINE__) << L"an interrupted switch put back from " << staging;
        return true;
    }
    logLine("putBack", __LINE__) << L"an interrupted switch could not be put back, staging folder left: " << staging;
    return false;
}

std::wstring systemTemp()
{
    wchar_t windows[MAX_PATH] = {};
    const UINT length = platform::win32().GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(windows, length) + L"\\SystemTemp";
}

}  // namespace

int recoverLeftoverStaging(const std::wstring& directory, const std::wstring& productName)
{
    int removed = 0;
    for (auto& [path, hold] : takeUnheld(directory, productName))
    {
        if (!putBack(directory, path))
            continue;
        const bool gone = deleteHeldFolder(path, std::move(hold));
        logLine("recoverLeftoverStaging", __LINE__)
            << (gone ? L"leftover staging folder removed: " : L"leftover staging folder not all removed: ") << path;
        removed += gone ? 1 : 0;
    }
    return removed;
}

int removeEarlierStaging(const std::wstring& productName)
{
    int removed = 0;
    for (const std::wstring& base : {systemTemp(), programFilesFolder()})
    {
        if (base.empty() || !isPlainFolderPath(base))
            continue;
        for (auto& [path, hold] : takeUnheld(base, productName))
        {
            const bool gone = deleteHeldFolder(path, std::move(hold));
            logLine("removeEarlierStaging", __LINE__)
                << (gone ? L"earlier staging folder removed: " : L"earlier staging folder not all removed: ") << path;
            removed += gone ? 1 : 0;
        }
    }
    return removed;
}

}  // namespace package
