#pragma once
// The installation controller: one per process, created by the application
// object once it starts. It drives the window's page (PageActions), owns the
// worker and the installation's staging folder, and handles the events its
// tasks post (installerAppInstance). All of its operations run on the
// message thread.

#include "installer/command_line.h"
#include "installer/installer_events.h"
#include "package/staging_directory.h"
#include "platform/unique_resource.h"
#include "steps/install_directory.h"
#include "steps/versions.h"
#include "ui/page_actions.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace steps
{
class InstallRecorder;
}
class MainWindow;
namespace tool
{
class TwThread;
}

namespace installer
{

class InstallerApp : public PageActions, private juce::Timer
{
public:
    // Publishes installerAppInstance, installs handleInstallerEvent as the
    // events' handler and makes the worker object (not yet started), so that
    // an installation can also run without the window.
    InstallerApp();
    ~InstallerApp() override;

    // Sets runMode: update when the first argument after the program path is
    // exactly "update", interactive when there is no argument, otherwise it
    // stays as it was. Keeps the switches (readCommandLine) for run.
    void parseCommandLine(const std::vector<std::wstring>& arguments);

    // Reads the install records and chooses the directory. Unattended: no
    // window at all; the directory is checked as the page checks it (unless
    // an update goes into its recorded one), a running product is stopped
    // and the installation starts; the run ends by itself with its exit
    // code. Otherwise: makes and shows the window with its page and stops a
    // running product; then the directory view, or in update mode the
    // installation starts at once.
    void run();

    // /DIR where the run follows it (every run but a windowed update, which
    // makes no directory check), else the directory an earlier installation
    // recorded, else the default one in Program Files.
    void chooseInstallDirectory();
    std::wstring getInstallDirectory() const override;

    // Once the directory is settled (accepted on the page, or at once in
    // update mode): close button disabled, the installing view, then the
    // installation is queued on the worker.
    void beginInstallFromPage() override;

    // Makes sure the install directory exists and holds it with its
    // ancestors until the controller goes (createInstallDirectory), starts
    // the worker and queues the extraction task on it; after the copy the
    // worker also makes the version records, the registry records and the
    // shortcuts, before it reports the completion. The installation reports
    // through the installer events, also when the worker ends before its
    // outcome (PostedReport::workerEnded). A directory that is not trusted,
    // like a worker that cannot start, ends it as a failed copy.
    void startInstallation();

    // Checks and completes the path the user chose; once accepted, it is
    // the install directory.
    steps::InstallDirectoryCheck validateInstallDirectory(std::wstring path) override;

    // "current" of the machine's version records, when one is recorded.
    std::wstring getInstalledVersion() const override;
    // The package is older than the installed version and /ALLOWDOWNGRADE
    // was not given: an unattended run then ends with
    // unattendedNewerInstalled before anything is done, a windowed one asks.
    bool installsOlderVersion() const override;

    // What an earlier installation recorded: its versions, and its
    // InstallPath, which chooseInstallDirectory then prefers.
    void readInstallRecords();

    // Once the worker has made the finishing steps: the finished view when
    // there is a window. None of the steps reports a failure, the
    // installation counts as finished whatever they returned.
    void finishInstallation();

    // Releases the single-instance mutex, starts the installed launcher as
    // the desktop user and quits about 100 ms later, whatever the launch did.
    void launchProduct() override;

    // Ends the installer: stops the worker, drops the window and asks JUCE
    // to leave its message loop.
    void quitInstaller() override;

    // Final tidying once the message loop has ended: the worker ends, then
    // the staging folder goes.
    void cleanUp();

    platform::UniqueHandle instanceMutex;
    RunMode runMode = RunMode::interactive;
    CommandLine commandLine;

    MainWindow* getMainWindow() const { return mainWindow.get(); }

    // An unattended run ends here, with its exit code; nothing else ends
    // one.
    void endUnattendedRun(int exitCode);

private:
    void timerCallback() override;
    void runUnattended();
    // The worker could not take the installation: the page shows the copy
    // failure and the close button is enabled again.
    void reportInstallationNotStarted();
    // The run's installation record, from the earlier records of this
    // directory and of the installation the registry names, each read while
    // its directory is held as trusted.
    std::shared_ptr<steps::InstallRecorder> makeRecorder() const;

    std::wstring installDirectory;
    tool::HeldDirectory heldDirectory;
    PostedReport report;
    package::StagingDirectory staging;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<tool::TwThread> workerThread;
    steps::InstallRecords installRecords;

    JUCE_DECLARE_NON_COPYABLE(InstallerApp)
};

// Runs one delivered event against the controller and its page; without a
// window only InstallComplete does anything (message thread only).
void handleInstallerEvent(InstallerApp* controller, package::InstallerEvent event, std::uint32_t done,
                          std::uint32_t total);

}  // namespace installer
