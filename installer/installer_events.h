#pragma once
// The seven events through which an installation reports to the message
// thread. Posting functions may be called from any thread and return at
// once; each event runs later on the message thread, in posting order, and
// never once JUCE's quit has been posted. It carries the controller's
// address (installerAppInstance) as it was when posted.
//
// Progress is delivered as its newest figure: of each kind at most one
// message waits at a time, a newer figure replaces the one it carries, and
// figures that come faster than about 10 a second are held back. A figure
// held back goes before the next event of another kind, and a phase's last
// figure (done == total) is never held back, so the order of the events and
// the last figure of each phase are always delivered.

#include "package/installation_report.h"

#include <atomic>
#include <cstdint>

namespace installer
{

class InstallerApp;

void postExtractionStarted();
void postExtractionProgress(std::uint32_t done, std::uint32_t total);
void postPackageDamaged();
void postCopyStarted();
void postCopyProgress(std::uint32_t done, std::uint32_t total);
void postCopyFailed();
void postInstallComplete();

// What a delivered event calls: the controller installs handleInstallerEvent
// when it is made, a test may put a recorder in its place. Null drops the
// event. Set it only while no event is on its way (message thread).
using InstallerEventHandler = void (*)(InstallerApp*, package::InstallerEvent, std::uint32_t, std::uint32_t);
InstallerEventHandler& installerEventHandler();

// Where an installation stands as far as its events have been posted.
enum class InstallationStage
{
    extracting,
    copying,
    ended
};

// The installation's report as posted events, one per installation: the
// worker's tasks report through it, and the worker's ended-early handler is
// its workerEnded. Any thread.
class PostedReport final : public package::InstallationReport
{
public:
    void extractionStarted() override;
    void extractionProgress(std::uint32_t done, std::uint32_t total) override;
    void packageDamaged() override;
    void copyStarted() override;
    void copyProgress(std::uint32_t done, std::uint32_t total) override;
    void copyFailed() override;
    void installComplete() override;

    // For a thread of the installation that ends, or whose task throws,
    // before the outcome was posted: posts the failure of the stage then
    // running, PackageDamaged while extracting and CopyFailed while copying,
    // so that the page shows its message and the exit button. Posts nothing
    // once an outcome was posted, nor a second time. The writer's early end
    // fails the worker's extraction instead, which the worker reports.
    void workerEnded();

    InstallationStage stage() const { return current.load(); }

private:
    void postOutcome(void (*post)());

    std::atomic<InstallationStage> current{InstallationStage::extracting};
};

}  // namespace installer
