#pragma once
// The installation controller: one per process, created by the application
// object once it starts and reached by everything else through
// installerAppInstance. All of its operations run on the message thread
// except getInstallDirectory, which the worker may call once the
// installation has started (the directory no longer changes then).

#include "platform/unique_resource.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

class MainWindow;
class TwThread;

class InstallerApp : private juce::Timer
{
public:
    InstallerApp();
    ~InstallerApp() override;

    // Sets runMode: 1 when the first argument after the program path is
    // exactly "update", otherwise it stays as it was.
    void parseCommandLine(const std::vector<std::wstring>& arguments);

    // The start sequence: worker object, hidden window, directory, page,
    // then the window is shown.
    void run();

    void chooseInstallDirectory();
    std::wstring getInstallDirectory() const;

    // The steps after every staged file was copied; none of them reports a
    // failure, the installation counts as finished whatever they return.
    void finishInstallation();

    // Ends the installer: stops the worker, drops the window and asks JUCE
    // to leave its message loop.
    void quitInstaller();

    // Final tidying once the message loop has ended.
    void cleanUp();

    platform::UniqueHandle instanceMutex;
    int runMode = 0;

    MainWindow* getMainWindow() const { return mainWindow.get(); }

private:
    void timerCallback() override;

    std::wstring installDirectory;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<TwThread> workerThread;
    std::wstring lastVersion;
    std::wstring currentVersion;
    std::wstring previousInstallPath;

    JUCE_DECLARE_NON_COPYABLE(InstallerApp)
};

extern InstallerApp* installerAppInstance;

// The window title: product name, version and "安装程序", with no separator.
std::wstring installerWindowTitle();
