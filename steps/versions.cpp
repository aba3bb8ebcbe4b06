#include "steps/versions.h"

#include "steps/registry.h"
#include "steps/shared_state.h"
#include "tool/held_directory.h"
#include "tool/paths.h"
#include "tool/version.h"

#include <stdexcept>

namespace steps
{

using tool::deletePath;
using tool::fileExists;
using tool::formatVersion;
using tool::HeldDirectory;
using tool::parseVersion;
using tool::VersionNumber;

std::wstring normaliseVersion(const std::wstring& text)
{
    try
    {
        return formatVersion(parseVersion(text));
    }
    catch (const std::logic_error&)
    {
        // Not a number (invalid_argument) or beyond 32 bits (out_of_range):
        // unreadable, so treated as never recorded.
        return formatVersion(VersionNumber{});
    }
}

InstallRecords loadInstallRecords()
{
    InstallRecords records;
    std::wstring last;
    readRegistryValue(HKEY_LOCAL_MACHINE, versionKeyPath, L"last", last);
    records.lastVersion = normaliseVersion(last);

    std::wstring current;
    readRegistryValue(HKEY_LOCAL_MACHINE, versionKeyPath, L"current", current);
    records.currentVersion = normaliseVersion(current);

    readRegistryValue(HKEY_LOCAL_MACHINE, productKeyPath, L"InstallPath", records.previousInstallPath);
    return records;
}

std::wstring versionFolderToRemove(const InstallRecords& records)
{
    const std::wstring installed = formatVersion(packageVersion.get());
    // The same version again keeps the version before it, the one to go back
    // to; and the version current until now is the one kept, whatever "last"
    // says.
    if (records.lastVersion == installed || records.previousInstallPath.empty() || records.currentVersion == installed
        || records.lastVersion == records.currentVersion)
        return {};
    return records.lastVersion;
}

void updateVersionRecords(const InstallRecords& records, bool movesAway)
{
    const std::wstring installed = formatVersion(packageVersion.get());
    if (records.lastVersion == installed || movesAway)
    {
        for (const bool inCurrentUser : {true, false})
            deleteVersionValue(inCurrentUser, L"last");
        return;
    }
    // Shifting would make "last" name the installed version itself.
    if (records.previousInstallPath.empty() || records.currentVersion == installed)
        return;

    const std::wstring oldest = versionFolderToRemove(records);
    if (!oldest.empty())
    {
        // Only through a way no one else can change while it is removed.
        const std::wstring oldestFolder = records.previousInstallPath + L"\\" + oldest;
        HeldDirectory held;
        if (fileExists(oldestFolder)
            && held.hold(records.previousInstallPath, HeldDirectory::Kind::installationDirectory))
            deletePath(oldestFolder);
    }
    for (const bool inCurrentUser : {true, false})
        setVersionValue(inCurrentUser, L"last", records.currentVersion);
}

}  // namespace steps
