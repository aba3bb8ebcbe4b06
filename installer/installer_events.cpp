#include "installer/installer_events.h"

#include "installer/installer_app_instance.h"
#include "platform/win32_api.h"
#include "tool/functioncallbackmessage.h"

#include <mutex>

namespace installer
{

using package::InstallerEvent;
using tool::FunctionCallbackMessage;

namespace
{

void deliver(InstallerApp* controller, InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    if (InstallerEventHandler handler = installerEventHandler())
        handler(controller, event, done, total);
}

// The progress of one kind: at most one message waits in the queue and
// delivers the newest figure when it runs, and a new one is posted at most
// every tenth of a second. Under Wine every message is a round trip
// through the server that also wakes the message thread; one per file cost
// the installation about a second and a half.
class ProgressQueue
{
public:
    explicit ProgressQueue(InstallerEvent kind) : kind(kind) {}

    void post(std::uint32_t done, std::uint32_t total)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        figure = {done, total};
        held = true;
        const ULONGLONG now = platform::win32().GetTickCount64();
        // A phase's last figure never waits for the next.
        if (queued || (done != total && now - lastPosted < interval))
            return;
        lastPosted = now;
        queueLocked();
    }

    // A figure held back goes before any other event, so that the order of
    // the events and the last figure of a phase are kept.
    void flush()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (held && !queued)
            queueLocked();
    }

private:
    struct Figure
    {
        std::uint32_t done = 0;
        std::uint32_t total = 0;
    };

    // Ten figures a second move the bar smoothly; each costs the page a
    // repaint that competes with the worker for the processor.
    static constexpr ULONGLONG interval = 100;

    void queueLocked()
    {
        InstallerApp* controller = installerAppInstance;
        queued = FunctionCallbackMessage::postFunction([this, controller] {
            Figure newest;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                newest = figure;
                queued = false;
                held = false;
            }
            deliver(controller, kind, newest.done, newest.total);
        });
    }

    const InstallerEvent kind;
    std::mutex mutex;
    Figure figure;
    bool held = false;    // a figure not yet delivered
    bool queued = false;  // a message on its way that will deliver it
    ULONGLONG lastPosted = 0;
};

ProgressQueue& extractionProgressQueue()
{
    static ProgressQueue queue(InstallerEvent::ExtractionProgress);
    return queue;
}

ProgressQueue& copyProgressQueue()
{
    static ProgressQueue queue(InstallerEvent::CopyProgress);
    return queue;
}

void postEvent(InstallerEvent event)
{
    extractionProgressQueue().flush();
    copyProgressQueue().flush();
    InstallerApp* controller = installerAppInstance;
    FunctionCallbackMessage::postFunction([controller, event] { deliver(controller, event, 0, 0); });
}

}  // namespace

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
    extractionProgressQueue().post(done, total);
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
    copyProgressQueue().post(done, total);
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

}  // namespace installer
