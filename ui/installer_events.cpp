#include "ui/installer_events.h"

#include "installer/installer_app.h"
#include "tool/functioncallbackmessage.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

namespace
{

void postEvent(InstallerEvent event, std::uint32_t done = 0, std::uint32_t total = 0)
{
    InstallerApp* controller = installerAppInstance;
    FunctionCallbackMessage::postFunction([controller, event, done, total] {
        installerEventHandler()(controller, event, done, total);
    });
}

} // namespace

InstallerEventHandler& installerEventHandler()
{
    static InstallerEventHandler handler = &handleInstallerEvent;
    return handler;
}

void postExtractionStarted()
{
    postEvent(InstallerEvent::ExtractionStarted);
}

void postExtractionProgress(std::uint32_t done, std::uint32_t total)
{
    postEvent(InstallerEvent::ExtractionProgress, done, total);
}

void postPackageDamaged()
{
    postEvent(InstallerEvent::PackageDamaged);
}

void postCopyStarted()
{
    postEvent(InstallerEvent::CopyStarted);
}

void postCopyProgress(std::uint32_t done, std::uint32_t total)
{
    postEvent(InstallerEvent::CopyProgress, done, total);
}

void postCopyFailed()
{
    postEvent(InstallerEvent::CopyFailed);
}

void postInstallComplete()
{
    postEvent(InstallerEvent::InstallComplete);
}

void handleInstallerEvent(InstallerApp* controller, InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    MainWindow* window = controller->getMainWindow();
    MainContentComponent* page = window->getContent();
    switch (event)
    {
        case InstallerEvent::ExtractionStarted:
            page->showExtractionProgress(0, 0);
            break;
        case InstallerEvent::ExtractionProgress:
            page->showExtractionProgress(done, total);
            break;
        case InstallerEvent::PackageDamaged:
            window->getCloseButton()->setEnabled(true);
            page->showErrorView();
            page->showPackageDamaged();
            break;
        case InstallerEvent::CopyStarted:
            page->showCopyProgress(0, 0);
            break;
        case InstallerEvent::CopyProgress:
            page->showCopyProgress(done, total);
            break;
        case InstallerEvent::CopyFailed:
            window->getCloseButton()->setEnabled(true);
            page->showErrorView();
            page->showCopyFailed();
            break;
        case InstallerEvent::InstallComplete:
            controller->finishInstallation();
            break;
    }
}
