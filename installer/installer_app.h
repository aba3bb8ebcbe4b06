#pragma once
// The installation controller: one per process, created by the application
// object once it starts and reached by everything else through
// installerAppInstance. All of its operations run on the message thread;
// the worker's tasks are handed the installation directory when queued.

#include "installer/install_directory.h"
#include "installer/versions.h"
#include "platform/unique_resource.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

class MainWindow;
class TwThread;

// How the installer was started; the values are the exit codes of the
// run-mode probe in the tests.
enum class RunMode
{
    interactive = 0,
    update = 1  // "update" as the first argument: no directory view
};

class InstallerApp : private juce::Timer
{
public:
    InstallerApp();
    ~InstallerApp() override;

    // Sets runMode: update when the first argument after the program path is
    // exactly "update", interactive when there is no argument, otherwise it
    // stays as it was.
    void parseCommandLine(const std::vector<std::wstring>& arguments);

    // Makes the worker object and the window, reads the install records and
    // chooses the directory, shows the window with its page and stops a
    // running product; then the directory view, or in update mode the
    // installation starts at once.
    void run();

    void chooseInstallDirectory();
    std::wstring getInstallDirectory() const;

    // Once the directory is settled (accepted on the page, or at once in
    // update mode): close button disabled, the installing view, then the
    // installation is queued on the worker.
    void beginInstallFromPage();

    // Makes sure the install directory exists and holds it with its
    // ancestors until the controller goes (createInstallDirectory), starts
    // the worker and queues the extraction task on it; the installation then
    // reports through the installer events, also when the worker ends before
    // its outcome (postWorkerEnded). A directory that is not trusted, like a
    // worker that cannot start, ends it as a failed copy.
    void startInstallation();

    // Checks and completes the path the user chose; once accepted, it is
    // the install directory.
    InstallDirectoryCheck validateInstallDirectory(std::wstring path);

    // What an earlier installation recorded: its versions, and its
    // InstallPath, which chooseInstallDirectory then prefers.
    void readInstallRecords();

    // The steps after every staged file was copied; none of them reports a
    // failure, the installation counts as finished whatever they return.
    void finishInstallation();

    // Releases the single-instance mutex, starts the installed launcher as
    // the desktop user and quits about 100 ms later, whatever the launch did.
    void launchProduct();

    // Ends the installer: stops the worker, drops the window and asks JUCE
    // to leave its message loop.
    void quitInstaller();

    // Final tidying once the message loop has ended.
    void cleanUp();

    platform::UniqueHandle instanceMutex;
    RunMode runMode = RunMode::interactive;

    MainWindow* getMainWindow() const { return mainWindow.get(); }

private:
    void timerCallback() override;
    // The worker could not take the installation: the page shows the copy
    // failure and the close button is enabled again.
    void reportInstallationNotStarted();

    std::wstring installDirectory;
    HeldDirectory heldDirectory;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<TwThread> workerThread;
    InstallRecords installRecords;

    JUCE_DECLARE_NON_COPYABLE(InstallerApp)
};

extern InstallerApp* installerAppInstance;

// The product name and the package's version, with no separator: the page's
// title.
std::wstring productTitle();

// The window title: productTitle() and "安装程序", with no separator.
std::wstring installerWindowTitle();
