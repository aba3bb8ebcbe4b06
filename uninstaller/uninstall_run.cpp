/*
 * Takes one recorded installation apart in a fixed order and reports how far it got. The steps
 * pass two things on through the object: the list of entries that stay, filled by the removal of
 * what the record lists, and a refusal flag that later steps can raise but not lower. That flag
 * decides whether the closing steps run at all, so a refusal leaves the uninstall entry and the
 * record for a later run.
 */
#include "uninstaller/uninstall_run.h"

#include "steps/registry.h"
#include "steps/shortcuts.h"
#include "steps/stop_product.h"
#include "tool/paths.h"
#include "tool/strings.h"
#include "tool/twlog.h"
#include "uninstaller/self_removal.h"

#include <algorithm>
#include <utility>

namespace uninstaller
{

using steps::anyRefused;
using steps::LeftInPlace;
using steps::RemovalProgress;
using steps::removeRecordedInstallation;
using steps::removeRegistryRecords;
using steps::removeShortcuts;
using steps::removeUninstallEntry;
using steps::stopRunningProduct;
using steps::uninstallKeyPath;
using tool::deleteFileOrLink;
using tool::EntryRemoval;
using tool::HeldDirectory;
using tool::InstallRecord;
using tool::installRecordName;
using tool::nameOf;
using tool::toLowerCopy;
using tool::TwLogLine;

namespace
{

TwLogLine logLine(const char* function, std::int32_t line)
{
    return TwLogLine("Uninstaller", "uninstaller\\uninstall_run", function, line);
}

// Windows does not tell file names or registry keys apart by case, so both sides are lowered
// before they are compared.
bool sameName(const std::wstring& a, const std::wstring& b)
{
    return toLowerCopy(a) == toLowerCopy(b);
}

// The root must match exactly and only the key is compared without case, so the same key under
// another root is not taken for the entry.
bool isUninstallEntry(const std::wstring& root, const std::wstring& key)
{
    return root == L"HKLM" && sameName(key, uninstallKeyPath);
}

const wchar_t* reasonText(LeftInPlace::Reason reason)
{
    // Without a default case a compiler can warn when a new reason has no text here; the "?" below
    // covers a value outside the enumeration.
    switch (reason)
    {
        case LeftInPlace::Reason::changed:
            return L"changed or replaced since it was installed";
        case LeftInPlace::Reason::holdsOthers:
            return L"holds what the installation did not put there";
        case LeftInPlace::Reason::otherUser:
            return L"another user's, out of reach";
        case LeftInPlace::Reason::outside:
            return L"outside the places the installation writes to";
        case LeftInPlace::Reason::refused:
            return L"refused by the system";
    }
    return L"?";
}

}  // namespace

// The strings and the progress callback are moved in, but held and record stay references, so the
// caller must keep both alive until run() returns.
UninstallRun::UninstallRun(std::wstring directory, std::wstring self, const HeldDirectory& held,
                           const InstallRecord& record, RemovalProgress progress)
    : directory(std::move(directory)), self(std::move(self)), held(held), record(record), progress(std::move(progress))
{
}

UninstallResult UninstallRun::run()
{
    // Comes before the files, since Windows does not delete a program file that is still running.
    stopRunningProduct(directory);
    removeListed();
    removeKnownRecords();
    logLeft();
    // With a refusal the right side is not evaluated, so the uninstall entry and the record stay
    // untouched.
    const bool complete = !refused && removeLastRecords();
    if (complete)
        removeSelf();
    // Refused entries do not count as kept. With one changed file in the list and nothing refused,
    // a run that removes the last records returns complete and keptSome both true.
    const bool keptSome = std::any_of(left.begin(), left.end(), [](const LeftInPlace& entry) {
        return entry.reason != LeftInPlace::Reason::refused;
    });
    return {complete, keptSome};
}

InstallRecord UninstallRun::listedBeforeTheEnd() const
{
    // The filters work on a copy, because the caller's record is shared and must stay whole.
    InstallRecord listed = record;
    const std::wstring own = nameOf(self);
    auto& files = listed.files;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const InstallRecord::File& file) {
                                   // The whole recorded path is compared with a bare name, so a
                                   // file of the same name listed with a subfolder in its path
                                   // stays in the list.
                                   return sameName(file.path, own) || sameName(file.path, installRecordName);
                               }),
                files.end());
    auto& values = listed.values;
    values.erase(
        std::remove_if(values.begin(), values.end(),
                       [](const InstallRecord::Value& value) { return isUninstallEntry(value.root, value.key); }),
        values.end());
    auto& keys = listed.keys;
    // The key needs the same filter as its values, or the removal of the listed entries would be
    // handed the uninstall entry's key too early.
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const InstallRecord::Key& key) { return isUninstallEntry(key.root, key.key); }),
               keys.end());
    return listed;
}

void UninstallRun::removeListed()
{
    const InstallRecord listed = listedBeforeTheEnd();
    // Both members are overwritten here, not added to, so this step has to run before
    // removeKnownRecords().
    left = removeRecordedInstallation(directory, held, listed, progress);
    refused = anyRefused(left);
}

void UninstallRun::removeKnownRecords()
{
    const bool shortcuts = removeShortcuts();
    logLine("UninstallRun::removeKnownRecords", __LINE__)
        << L"shortcuts: " << (shortcuts ? L"removed" : L"not all removed");
    // Called whatever the shortcuts gave; joining both calls in one condition could skip the
    // second.
    const bool records = removeRegistryRecords();
    logLine("UninstallRun::removeKnownRecords", __LINE__)
        << L"registry records: " << (records ? L"removed" : L"not all removed");
    // Keeps a refusal that removeListed() already found, even when both removals here succeed.
    refused = refused || !shortcuts || !records;
}

bool UninstallRun::removeLastRecords()
{
    // The record is deleted only once the entry is gone; a failure at either point returns false,
    // and run() then leaves the program itself in place.
    if (!removeUninstallEntry())
    {
        logLine("UninstallRun::removeLastRecords", __LINE__) << L"the uninstall entry could not be removed";
        return false;
    }
    if (deleteFileOrLink(directory + L"\\" + installRecordName) != EntryRemoval::removed)
    {
        logLine("UninstallRun::removeLastRecords", __LINE__) << L"the installation record could not be removed";
        return false;
    }
    logLine("UninstallRun::removeLastRecords", __LINE__) << L"the uninstall entry and the record removed";
    return true;
}

void UninstallRun::removeSelf()
{
    // The answer is only logged: run() has settled complete by now, so a failure here does not
    // turn the result into an incomplete one.
    const bool asked = removeAtRestart(self, directory);
    logLine("UninstallRun::removeSelf", __LINE__)
        << (asked ? L"the uninstaller and the directory, if empty then, go at the next restart: "
                  : L"the uninstaller could not be set to go at the next restart: ")
        << self;
}

void UninstallRun::logLeft() const
{
    // Lists what removeListed() left, refused entries included; shortcuts and registry records
    // that stay have their own log lines.
    for (const LeftInPlace& entry : left)
        logLine("UninstallRun::logLeft", __LINE__)
            << L"stays: " << entry.entry << L" (" << reasonText(entry.reason) << L")";
}

}  // namespace uninstaller
