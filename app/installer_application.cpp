#include "app/installer_application.h"

#include "installer/installer_app.h"
#include "platform/process_mitigation.h"
#include "platform/unique_resource.h"
#include "platform/win32_api.h"
#include "steps/product_identity.h"
#include "steps/shared_state.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/functioncallbackmessage.h"
#include "tool/twlog.h"
#include "tool/version.h"

using installer::CommandLine;
using installer::commandLineHelp;
using installer::InstallerApp;
using installer::RunMode;
using installer::unattendedAnotherInstaller;
using installer::unattendedBadSwitch;
using installer::unattendedLogNotOpened;
using steps::installerWindowTitle;
using steps::packageVersion;
using steps::productFolders;
using steps::productName;
using tool::desktopUserToken;
using tool::duplicateShellToken;
using tool::formatVersion;
using tool::FunctionCallbackMessage;
using tool::holdDesktopUserToken;
using tool::processIsElevated;
using tool::TwLog;
using tool::TwLogLine;

installerApplication::installerApplication() = default;

installerApplication::~installerApplication()
{
    controller.reset();
}

const juce::String installerApplication::getApplicationName()
{
    return "installer";
}

const juce::String installerApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool installerApplication::moreThanOneInstanceAllowed()
{
    // The named mutex below is the guard; JUCE's own would also see
    // installers of other logon sessions.
    return true;
}

void installerApplication::initialise(const juce::String&)
{
    // Before the first file is touched.
    platform::enforceRedirectionTrust();
    TwLog::useFolders(productFolders);
    controller = std::make_unique<InstallerApp>();
    const std::vector<std::wstring> arguments = processArguments();
    controller->parseCommandLine(arguments);
    const CommandLine line = controller->commandLine;
    // Nothing is written, the log included, for a command line that is not
    // followed or while another installer runs: the exit code says why.
    if (line.refusesUnattendedRun())
    {
        refuseStart(unattendedBadSwitch);
        return;
    }
    if (line.help)
    {
        showHelp();
        return;
    }

    if (!instanceGuard.take())
    {
        refuseStart(line.unattended ? unattendedAnotherInstaller : 0);
        return;
    }
    controller->instanceMutex = instanceGuard.handOverMutex();

    // Once for the whole run: every write into the user's profile (the log's
    // first) is made with it, and the product is launched with it.
    holdDesktopUserToken(duplicateShellToken());
    if (line.logFile)
        TwLog::useFile(*line.logFile);
    logRunStart(controller->runMode, line, arguments);
    // A deployment tool that asked for a log gets it or a code, never a
    // silent run without one.
    if (line.logFile && line.unattended && !TwLog::isWriting())
    {
        refuseStart(unattendedLogNotOpened);
        return;
    }
    controller->run();
}

void installerApplication::logRunStart(RunMode mode, const CommandLine& line,
                                       const std::vector<std::wstring>& arguments)
{
    const auto desktopUser = desktopUserToken();
    std::wstring given;
    for (size_t i = 1; i < arguments.size(); ++i)
        given += (i > 1 ? L" " : L"") + (L"[" + arguments[i] + L"]");
    TwLogLine("Launcher", "app\\installer_application", "installerApplication::initialise", __LINE__)
        << L"installer " << juce::String(getApplicationVersion()).toWideCharPointer() << L", package "
        << productName.get() << L" " << formatVersion(packageVersion.get()) << L", mode "
        << (mode == RunMode::update ? L"update" : L"interactive") << (line.unattended ? L" unattended" : L"")
        << L", arguments: " << given << L", elevated: " << (processIsElevated() ? L"yes" : L"no") << L", desktop user: "
        << (desktopUser != nullptr && *desktopUser ? L"found" : L"none");
}

void installerApplication::refuseStart(int exitCode)
{
    // Quitting from inside initialise would skip the message loop that
    // JUCE is about to enter; post the quit so the loop starts and ends.
    controller.reset();
    setApplicationReturnValue(exitCode);
    FunctionCallbackMessage::postFunction([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->quit();
    });
}

void installerApplication::showHelp()
{
    // Nothing is installed: the box, then the end.
    controller.reset();
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::InfoIcon)
                             .withTitle(juce::String(installerWindowTitle().c_str()))
                             .withMessage(juce::String(commandLineHelp().c_str()))
                             .withButton(juce::String(L"确定"));
    juce::NativeMessageBox::showAsync(options, [](int) {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->quit();
    });
}

void installerApplication::shutdown()
{
    if (controller == nullptr)
        return;
    controller->cleanUp();
    controller.reset();
}

void installerApplication::anotherInstanceStarted(const juce::String&) {}

void installerApplication::systemRequestedQuit()
{
    quit();
}
