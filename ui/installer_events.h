#pragma once
// The seven events through which the installation worker reports to the
// page. Posting functions may be called from any thread and return at once;
// each event runs later on the message thread, in posting order, and never
// once JUCE's quit has been posted.

#include <cstdint>

class InstallerApp;

enum class InstallerEvent
{
    ExtractionStarted,
    ExtractionProgress,
    PackageDamaged,
    CopyStarted,
    CopyProgress,
    CopyFailed,
    InstallComplete
};

void postExtractionStarted();
void postExtractionProgress(std::uint32_t done, std::uint32_t total);
void postPackageDamaged();
void postCopyStarted();
void postCopyProgress(std::uint32_t done, std::uint32_t total);
void postCopyFailed();
void postInstallComplete();

// For a thread of the installation that ends, or whose task throws, before
// the installation's outcome has been posted: posts the failure of the stage
// then running, PackageDamaged until CopyStarted has been posted and
// CopyFailed after it, so that the page shows its message and the exit
// button. Posts nothing once PackageDamaged, CopyFailed or InstallComplete
// has been posted since the last ExtractionStarted, nor a second time, so a
// thread may call it whenever it ends early. The worker calls it as its
// TwThread's ended-early handler; the writer's early end fails the worker's
// extraction instead, which the worker reports. Any thread.
void postWorkerEnded();

// Runs one delivered event against the controller and its page
// (message thread only).
void handleInstallerEvent(InstallerApp* controller, InstallerEvent event, std::uint32_t done, std::uint32_t total);

// What a delivered event calls; handleInstallerEvent unless a test has put a
// recorder in its place. Set it only while no event is on its way.
using InstallerEventHandler = void (*)(InstallerApp*, InstallerEvent, std::uint32_t, std::uint32_t);
InstallerEventHandler& installerEventHandler();
