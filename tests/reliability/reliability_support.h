#pragma once
// Shared by the reliability tests: file trees, the handles this process
// holds as the system counts them, what the installer page shows, the
// installer's window, and what a finished installation records outside its
// directory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace installer
{
class InstallerApp;
}

namespace reliability
{

// The names of the folders below `parent`.
std::set<std::wstring> folderNames(const std::wstring& parent);

// One handle this process holds: its kind ("File", "Key", "Mutant", ...)
// and the name the system gives its object, as "\REGISTRY\MACHINE\..." or
// "\??\C:\..." (empty when it gives none, and for threads, processes and
// tokens).
struct HeldHandle
{
    std::wstring kind;
    std::wstring name;
    bool operator<(const HeldHandle& other) const { return kind != other.kind ? kind < other.kind : name < other.name; }
};
using HeldHandles = std::multiset<HeldHandle>;
std::ostream& operator<<(std::ostream& out, const HeldHandle& handle);

// The handles this process holds, as the system lists them (not only those
// opened through the Win32 table): files and folders, registry keys,
// processes, tokens, mutexes, sections, and threads that have ended. Left out
// are events and handles to threads still running, which the C++ runtime's
// thread records and JUCE's timer thread make at moments no test controls;
// the installer's events are followed through the table instead.
HeldHandles lastingHandles();

// The handles of `after` that `before` does not hold, one for one.
std::vector<HeldHandle> openedSince(const HeldHandles& before, const HeldHandles& after);

// What the page shows: the texts of its visible labels and buttons.
struct PageView
{
    std::set<std::wstring> texts;
    std::set<std::wstring> buttons;
    bool closeEnabled = false;
};
PageView readView(const installer::InstallerApp& controller);

// The registry values and shortcuts a finished installation writes: removed,
// and whether any of the values is there.
void removeInstallationRecords();
bool anyInstallationValue();
// Sets the product key's InstallPath, where an update installs.
void recordInstallPath(const std::wstring& path);

}  // namespace reliability
