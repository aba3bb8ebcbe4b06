#pragma once
// The uninstaller's JUCE application object: reads its switches, takes the
// single-instance guard it shares with the installer (one installer or
// uninstaller at a time in a logon session), holds the desktop user's token
// and hands the run to the uninstaller's controller. A refused start shows
// nothing and writes nothing; an unattended one ends with the code that
// says why, any other with 0.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/instance_guard.h"

namespace uninstaller
{
class UninstallerApp;
}

class uninstallerApplication : public juce::JUCEApplication
{
public:
    uninstallerApplication();
    ~uninstallerApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    void refuseStart(int exitCode);
    void showHelp();

    InstanceGuard instanceGuard;
    std::unique_ptr<uninstaller::UninstallerApp> controller;
};
