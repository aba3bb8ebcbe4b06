#include "installer/installer_events.h"

#include "installer/installer_app_instance.h"
#include "tool/functioncallbackmessage.h"

namespace
{

void postEvent(InstallerEvent event, std::uint32_t done = 0, std::uint32_t total = 0)
{
    InstallerApp* controller = installerAppInstance;
    FunctionCallbackMessage::postFunction([controller, event, done, total] {
        if (InstallerEventHandler handler = installerEventHandler())
            handler(controller, event, done, total);
    });
}

} // namespace

InstallerEventHandler& installerEventHandler()
{
    static InstallerEventHandler handler = nullptr;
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

void PostedReport::extractionStarted()
{
    current.store(InstallationStage::extracting);
    postExtractionStarted();
}

void PostedReport::extractionProgress(std::uint32_t done, std::uint32_t total)
{
    postExtractionProgress(done, total);
}

void PostedReport::packageDamaged()
{
    postOutcome(&postPackageDamaged);
}

void PostedReport::copyStarted()
{
    InstallationStage extracting = InstallationStage::extracting;
    current.compare_exchange_strong(extracting, InstallationStage::copying);
    postCopyStarted();
}

void PostedReport::copyProgress(std::uint32_t done, std::uint32_t total)
{
    postCopyProgress(done, total);
}

void PostedReport::copyFailed()
{
    postOutcome(&postCopyFailed);
}

void PostedReport::installComplete()
{
    postOutcome(&postInstallComplete);
}

void PostedReport::postOutcome(void (*post)())
{
    current.store(InstallationStage::ended);
    post();
}

void PostedReport::workerEnded()
{
    const InstallationStage was = current.exchange(InstallationStage::ended);
    if (was == InstallationStage::copying)
        postCopyFailed();
    else if (was == InstallationStage::extracting)
        postPackageDamaged();
}
