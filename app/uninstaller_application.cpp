#include "app/uninstaller_application.h"

#include "app/process_arguments.h"
#include "platform/process_mitigation.h"
#include "steps/product_identity.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/functioncallbackmessage.h"
#include "tool/twlog.h"
#include "uninstaller/uninstaller_app.h"

using steps::productFolders;
using steps::productNameText;
using tool::desktopUserToken;
using tool::duplicateShellToken;
using tool::FunctionCallbackMessage;
using tool::holdDesktopUserToken;
using tool::processIsElevated;
using tool::TwLog;
using tool::TwLogLine;
using uninstaller::uninstallAnotherRun;
using uninstaller::uninstallBadSwitch;
using uninstaller::UninstallCommandLine;
using uninstaller::uninstallCommandLineHelp;
using uninstaller::UninstallerApp;

uninstallerApplication::uninstallerApplication() = default;

uninstallerApplication::~uninstallerApplication()
{
    controller.reset();
}

const juce::String uninstallerApplication::getApplicationName()
{
    return "uninstall";
}

const juce::String uninstallerApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool uninstallerApplication::moreThanOneInstanceAllowed()
{
    // The guard below is the one that counts, shared with the installer.
    return true;
}

void uninstallerApplication::initialise(const juce::String&)
{
    platform::enforceRedirectionTrust();
    TwLog::useFolders(productFolders);
    controller = std::make_unique<UninstallerApp>();
    const std::vector<std::wstring> arguments = processArguments();
    controller->parseCommandLine(arguments);
    const UninstallCommandLine line = controller->commandLine;
    if (line.refusesUnattendedRun())
    {
        refuseStart(uninstallBadSwitch);
        return;
    }
    if (line.help)
    {
        showHelp();
        return;
    }
    if (!instanceGuard.take())
    {
        refuseStart(line.unattended ? uninstallAnotherRun : 0);
        return;
    }
    controller->instanceMutex = instanceGuard.handOverMutex();
    holdDesktopUserToken(duplicateShellToken());

    std::wstring given;
    for (size_t i = 1; i < arguments.size(); ++i)
        given += (i > 1 ? L" " : L"") + (L"[" + arguments[i] + L"]");
    const auto desktopUser = desktopUserToken();
    TwLogLine("Uninstaller", "app\\uninstaller_application", "uninstallerApplication::initialise", __LINE__)
        << L"uninstaller " << juce::String(getApplicationVersion()).toWideCharPointer()
        << (line.unattended ? L", unattended" : L", interactive") << L", arguments: " << given << L", elevated: "
        << (processIsElevated() ? L"yes" : L"no") << L", desktop user: "
        << (desktopUser != nullptr && *desktopUser ? L"found" : L"none");
    controller->run();
}

void uninstallerApplication::refuseStart(int exitCode)
{
    controller.reset();
    setApplicationReturnValue(exitCode);
    FunctionCallbackMessage::postFunction([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->quit();
    });
}

void uninstallerApplication::showHelp()
{
    controller.reset();
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::InfoIcon)
                             .withTitle(juce::String((std::wstring(productNameText) + L"卸载程序").c_str()))
                             .withMessage(juce::String(uninstallCommandLineHelp().c_str()))
                             .withButton(juce::String(L"确定"));
    juce::NativeMessageBox::showAsync(options, [](int) {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->quit();
    });
}

void uninstallerApplication::shutdown()
{
    if (controller == nullptr)
        return;
    controller->cleanUp();
    controller.reset();
}

void uninstallerApplication::anotherInstanceStarted(const juce::String&) {}

void uninstallerApplication::systemRequestedQuit()
{
    quit();
}
