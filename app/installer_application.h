#pragma once
// The JUCE application object: reads the run mode and switches from the
// process command line, takes the single-instance guard and hands the rest
// of the run to the installation controller. A refused start shows nothing,
// writes nothing and exits 0, or in an unattended run with the code that
// says why.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "app/instance_guard.h"
#include "app/process_arguments.h"
#include "installer/command_line.h"

namespace installer
{
class InstallerApp;
}

class installerApplication : public juce::JUCEApplication
{
public:
    installerApplication();
    ~installerApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    // The log's first line: who runs what, how.
    void logRunStart(installer::RunMode mode, const installer::CommandLine& line,
                     const std::vector<std::wstring>& arguments);
    // Ends the run before anything was done, with the exit code; logs nothing.
    void refuseStart(int exitCode);
    // /? without /S: the switches and exit codes in a message box.
    void showHelp();

    // Lives as long as the application: its namespace stays open for later
    // installers to find while this one runs.
    InstanceGuard instanceGuard;
    std::unique_ptr<installer::InstallerApp> controller;
};
