#pragma once
// The uninstaller's controller: one per process, made by its application
// object. It finds the installation in the uninstaller's own folder, holds
// that folder as trusted and reads its record, then either removes it at
// once (unattended: no window, the run ends by itself with its exit code)
// or shows the page and removes it once the user confirms. The removal runs
// on a worker (uninstall_run.h), which reports back through posted calls.
// All of its operations run on the message thread.

#include "platform/unique_resource.h"
#include "tool/held_directory.h"
#include "tool/install_record.h"
#include "ui/uninstall_page_actions.h"
#include "uninstaller/command_line.h"
#include "uninstaller/uninstall_run.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MainWindow;
namespace tool
{
class TwThread;
}
class UninstallPage;

namespace uninstaller
{

class UninstallerApp : public UninstallPageActions
{
public:
    UninstallerApp();
    ~UninstallerApp();

    void parseCommandLine(const std::vector<std::wstring>& arguments);

    // Holds the directory and reads the record; then the removal, or the
    // page with its question. A directory that cannot be trusted, a missing
    // or unreadable record end an unattended run with their codes and show
    // their message on the page, with nothing removed; but without a record
    // in a directory that holds only this program (a run killed near its
    // end), the program and the directory are set to go at the next restart.
    void run();

    // Close button disabled, the progress view, the removal queued.
    void beginUninstallFromPage() override;
    // Ends the uninstaller: stops the worker, drops the window, asks JUCE
    // to leave its message loop.
    void quitUninstaller() override;

    // Once the message loop has ended: the worker ends, holds are let go.
    void cleanUp();

    // The worker's reports, on the message thread.
    void showProgress(std::uint32_t done, std::uint32_t total);
    void finishUninstall(const UninstallResult& result);

    platform::UniqueHandle instanceMutex;
    UninstallCommandLine commandLine;

    MainWindow* getMainWindow() const { return window.get(); }
    // "<product>0.1.6", the recorded version's; "<product>" without a record.
    std::wstring productTitle() const;
    // productTitle() and "卸载程序".
    std::wstring windowTitle() const;

private:
    enum class Refusal
    {
        none,
        directory,
        nothingRecorded,
        unreadable
    };

    Refusal findInstallation();
    void refuse(Refusal refusal);
    void startRemoval();
    void endUnattendedRun(int exitCode);

    std::wstring self;
    std::wstring directory;
    tool::HeldDirectory held;
    tool::InstallRecord record;
    std::unique_ptr<MainWindow> window;
    UninstallPage* page = nullptr;  // owned by the window
    std::unique_ptr<tool::TwThread> worker;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE(UninstallerApp)
};

}  // namespace uninstaller
