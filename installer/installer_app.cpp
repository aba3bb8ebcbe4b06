#include "installer/installer_app.h"

#include "installer/installer_app_instance.h"
#include "package/extraction_task.h"
#include "package/installation_job.h"
#include "package/leftover_staging.h"
#include "package/placement.h"
#include "steps/install_recorder.h"
#include "steps/installation_removal.h"
#include "steps/package_version.h"
#include "steps/product.h"
#include "steps/product_identity.h"
#include "steps/registry.h"
#include "steps/shared_state.h"
#include "steps/shortcuts.h"
#include "steps/stop_product.h"
#include "tool/launch.h"
#include "tool/paths.h"
#include "tool/strings.h"
#include "tool/twlog.h"
#include "tool/twthread.h"
#include "tool/version.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <utility>

namespace installer
{

using package::extractionTask;
using package::hasUnfinishedSwitch;
using package::InstallationJob;
using package::InstallerEvent;
using package::recoverLeftoverStaging;
using package::removeEarlierStaging;
using steps::anyRefused;
using steps::checkInstallDirectory;
using steps::createInstallDirectory;
using steps::createShortcut;
using steps::installDirectoryAccepted;
using steps::InstallDirectoryCheck;
using steps::installDirectoryInvalid;
using steps::installDirectoryLowOnSpace;
using steps::installerWindowTitle;
using steps::InstallRecorder;
using steps::InstallRecords;
using steps::launcherFileName;
using steps::launcherPath;
using steps::LeftInPlace;
using steps::loadInstallRecords;
using steps::makerName;
using steps::makerNameText;
using steps::packageVersion;
using steps::productName;
using steps::productNameText;
using steps::readPackageVersion;
using steps::recordCurrentVersion;
using steps::removeRecordedInstallation;
using steps::shortcutPath;
using steps::ShortcutPlace;
using steps::stopRunningProduct;
using steps::uninstallerFileName;
using steps::updateVersionRecords;
using steps::versionFolderToRemove;
using steps::writeRegistryRecords;
using tool::deleteHeldFolder;
using tool::deletePath;
using tool::endsWith;
using tool::fileExists;
using tool::FolderEntry;
using tool::formatVersion;
using tool::HeldDirectory;
using tool::holdForRemoval;
using tool::InstallRecord;
using tool::installRecordName;
using tool::isOlder;
using tool::launchWithShellToken;
using tool::listFolder;
using tool::parseVersion;
using tool::programFilesFolder;
using tool::readInstallRecord;
using tool::RecordRead;
using tool::toLowerCopy;
using tool::TwLogLine;
using tool::TwThread;
using tool::VersionNumber;
using tool::writeInstallRecord;

InstallerApp* installerAppInstance = nullptr;

namespace
{

// "Launcher" is the log's module name for the whole installer.
TwLogLine logLine(const char* function, std::int32_t line)
{
    return TwLogLine("Launcher", "installer\\installer_app", function, line);
}

const wchar_t* checkText(InstallDirectoryCheck check)
{
    switch (check)
    {
        case installDirectoryAccepted:
            return L"accepted";
        case installDirectoryInvalid:
            return L"invalid";
        case installDirectoryLowOnSpace:
            return L"not enough free space";
    }
    return L"?";
}

std::wstring resultText(HRESULT result)
{
    wchar_t text[16] = {};
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// Both shortcuts, unless none is asked for or the user removed the one an
// earlier installation made.
void makeShortcuts(const std::wstring& installDirectory, InstallRecorder& recorder, bool withoutShortcuts)
{
    const std::pair<ShortcutPlace, const wchar_t*> places[]
        = {{ShortcutPlace::desktop, L"desktop shortcut"}, {ShortcutPlace::startMenu, L"start-menu shortcut"}};
    for (const auto& [place, what] : places)
    {
        if (withoutShortcuts)
        {
            logLine("makeShortcuts", __LINE__) << what << L": none asked for";
            continue;
        }
        const std::wstring link = shortcutPath(place);
        if (!link.empty() && !recorder.wantsShortcut(link))
        {
            logLine("makeShortcuts", __LINE__)
                << what << L": removed since an earlier installation made it, not made again";
            continue;
        }
        const HRESULT made = createShortcut(place, installDirectory);
        logLine("makeShortcuts", __LINE__) << what << L": " << resultText(made);
        if (SUCCEEDED(made) && !link.empty())
            recorder.shortcutMade(link);
    }
}

bool sameDirectory(const std::wstring& a, const std::wstring& b)
{
    const auto trimmed = [](std::wstring path) {
        while (path.size() > 3 && endsWith(path, L"\\"))
            path.pop_back();
        return toLowerCopy(path);
    };
    return trimmed(a) == trimmed(b);
}

// The record in `directory`, read only while the directory is held as
// trusted: who may change it decides what is later removed with our rights.
std::optional<InstallRecord> readRecordIn(const std::wstring& directory, const HeldDirectory& held)
{
    InstallRecord record;
    if (!held.isHeld())
        return std::nullopt;
    const RecordRead read = readInstallRecord(directory + L"\\" + installRecordName, record);
    if (read == RecordRead::unreadable)
        logLine("readRecordIn", __LINE__) << L"the installation record in " << directory << L" cannot be read";
    return read == RecordRead::read ? std::optional<InstallRecord>(std::move(record)) : std::nullopt;
}

// After a move: the earlier copy, as its record lists it, and nothing the
// new installation took over (install_recorder.h). Only while the earlier
// directory is held as trusted; without a record it stays as it is.
void removeEarlierInstallation(const std::wstring& earlierDirectory, const InstallRecord& left)
{
    HeldDirectory held;
    if (!held.hold(earlierDirectory, HeldDirectory::Kind::installationDirectory))
    {
        logLine("removeEarlierInstallation", __LINE__)
            << L"the earlier installation stays, its directory is not one only administrators can change: "
            << earlierDirectory;
        return;
    }
    const std::vector<LeftInPlace> stays = removeRecordedInstallation(earlierDirectory, held, left);
    const std::wstring record = earlierDirectory + L"\\" + installRecordName;
    if (anyRefused(stays))
    {
        // What the system refused to remove stays recorded, and only that,
        // for whoever removes it later.
        InstallRecord stillThere = left;
        const auto gone
            = [&](const std::wstring& relative) { return !fileExists(earlierDirectory + L"\\" + relative); };
        stillThere.folders.erase(std::remove_if(stillThere.folders.begin(), stillThere.folders.end(), gone),
                                 stillThere.folders.end());
        stillThere.files.erase(std::remove_if(stillThere.files.begin(), stillThere.files.end(),
                                              [&](const InstallRecord::File& file) { return gone(file.path); }),
                               stillThere.files.end());
        writeInstallRecord(record, stillThere);
        const auto refused = std::find_if(stays.begin(), stays.end(), [](const LeftInPlace& entry) {
            return entry.reason == LeftInPlace::Reason::refused;
        });
        logLine("removeEarlierInstallation", __LINE__) << L"the earlier installation in " << earlierDirectory
                                                       << L" could not all be removed, first " << refused->entry;
        return;
    }
    // What is left is the user's: a changed file, or what holds one.
    deletePath(record);
    held.release();
    // The directory itself only when nothing else is in it.
    std::vector<FolderEntry> inside;
    platform::UniqueFolderHold directory = holdForRemoval(earlierDirectory);
    const bool empty = directory && listFolder(earlierDirectory, L"*", inside) && inside.empty();
    const bool gone = empty && deleteHeldFolder(earlierDirectory, std::move(directory));
    logLine("removeEarlierInstallation", __LINE__)
        << L"earlier installation in " << earlierDirectory << (gone ? L" removed" : L" removed, the directory stays");
}

// What the finishing steps need of the run, fixed when it is queued.
struct FinishingJob
{
    InstallRecords records;
    std::wstring installDirectory;
    std::shared_ptr<InstallRecorder> recorder;
    bool withoutShortcuts = false;
    // Into another directory than the earlier installation's, whose record
    // was read: that copy goes once this one is complete.
    bool movesAway = false;
};

// The steps after every staged file is in place, on the worker: none stops
// the installation, each says in the log how it went. The shortcuts' saves
// wait on the shell; on the message thread they stalled the page.
void runFinishingSteps(const FinishingJob& job)
{
    updateVersionRecords(job.records, job.movesAway);
    logLine("runFinishingSteps", __LINE__) << L"version records updated";
    const bool recorded = writeRegistryRecords(job.installDirectory);
    logLine("runFinishingSteps", __LINE__) << L"registry records: " << (recorded ? L"written" : L"not all written");
    makeShortcuts(job.installDirectory, *job.recorder, job.withoutShortcuts);
    const bool current = recordCurrentVersion();
    logLine("runFinishingSteps", __LINE__) << L"current version: " << (current ? L"recorded" : L"not all recorded");
    const bool rewritten = job.recorder->rewrite();
    logLine("runFinishingSteps", __LINE__) << L"installation record: " << (rewritten ? L"written" : L"not written");
    if (job.movesAway)
        removeEarlierInstallation(job.records.previousInstallPath, job.recorder->leftToEarlier());
}

// Before a run makes its own staging folder, on the worker: what runs ended
// hard left in this installation directory and in the earlier one, which
// is dealt with only while held as trusted, and in the places installers
// before this one used.
void recoverInterruptedRuns(const std::wstring& installDirectory, const std::wstring& earlierDirectory,
                            const std::wstring& product)
{
    recoverLeftoverStaging(installDirectory, product);
    HeldDirectory earlier;
    if (!earlierDirectory.empty() && toLowerCopy(earlierDirectory) != toLowerCopy(installDirectory)
        && earlier.hold(earlierDirectory, HeldDirectory::Kind::installationDirectory))
        recoverLeftoverStaging(earlierDirectory, product);
    removeEarlierStaging(product);
}

}  // namespace

InstallerApp::InstallerApp() : workerThread(std::make_unique<TwThread>([this] { report.workerEnded(); }))
{
    installerAppInstance = this;
    installerEventHandler() = &handleInstallerEvent;
    makerName.set(makerNameText);
    productName.set(productNameText);
    packageVersion.set(readPackageVersion());
}

InstallerApp::~InstallerApp()
{
    workerThread.reset();
    mainWindow.reset();
}

void InstallerApp::parseCommandLine(const std::vector<std::wstring>& arguments)
{
    commandLine = readCommandLine(arguments);
    if (arguments.size() < 2)
    {
        runMode = RunMode::interactive;
        return;
    }
    if (commandLine.update)
        runMode = RunMode::update;
}

void InstallerApp::run()
{
    readInstallRecords();
    chooseInstallDirectory();
    if (commandLine.unattended)
    {
        runUnattended();
        return;
    }
    mainWindow = std::make_unique<MainWindow>(installerWindowTitle(), *this);
    mainWindow->getContent()->buildPage();
    mainWindow->setVisible(true);
    stopRunningProduct(installDirectory);

    if (runMode != RunMode::update)
    {
        mainWindow->getContent()->showDirectoryView();
        return;
    }
    // An update that would go back a version asks first.
    if (installsOlderVersion())
    {
        mainWindow->getContent()->showDirectoryView();
        mainWindow->getContent()->showDowngradeQuestion();
        return;
    }
    beginInstallFromPage();
}

void InstallerApp::runUnattended()
{
    if (installsOlderVersion())
    {
        logLine("InstallerApp::runUnattended", __LINE__)
            << L"the installed version " << getInstalledVersion() << L" is newer than "
            << formatVersion(packageVersion.get()) << L": nothing done (/ALLOWDOWNGRADE installs it)";
        endUnattendedRun(unattendedNewerInstalled);
        return;
    }
    if (runMode != RunMode::update || commandLine.directory.has_value())
    {
        switch (validateInstallDirectory(installDirectory))
        {
            case installDirectoryAccepted:
                break;
            case installDirectoryInvalid:
                endUnattendedRun(unattendedInvalidDirectory);
                return;
            case installDirectoryLowOnSpace:
                endUnattendedRun(unattendedNotEnoughSpace);
                return;
        }
    }
    stopRunningProduct(installDirectory);
    startInstallation();
}

void InstallerApp::endUnattendedRun(int exitCode)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue(exitCode);
    quitInstaller();
}

void InstallerApp::chooseInstallDirectory()
{
    const bool followsDirectorySwitch = runMode != RunMode::update || commandLine.unattended;
    std::wstring path = installRecords.previousInstallPath;
    if (commandLine.directory.has_value() && followsDirectorySwitch)
        path = *commandLine.directory;
    if (path.empty())
        path = programFilesFolder() + L"\\" + makerName.get() + L"\\" + productName.get();
    installDirectory = path;
}

std::wstring InstallerApp::getInstallDirectory() const
{
    return installDirectory;
}

void InstallerApp::beginInstallFromPage()
{
    mainWindow->getCloseButton()->setEnabled(false);
    mainWindow->getContent()->showInstallingView();
    startInstallation();
}

void InstallerApp::startInstallation()
{
    // Held from here to the end of the run: no one else can swap a folder
    // on the way while the installation writes, removes and records.
    if (!createInstallDirectory(installDirectory, heldDirectory))
    {
        logLine("InstallerApp::startInstallation", __LINE__)
            << L"installation directory refused, others may change it: " << installDirectory;
        reportInstallationNotStarted();
        return;
    }
    TwThread* worker = workerThread.get();
    if (!worker->start())
    {
        logLine("InstallerApp::startInstallation", __LINE__) << L"the worker thread cannot start";
        reportInstallationNotStarted();
        return;
    }
    logLine("InstallerApp::startInstallation", __LINE__) << L"installing into " << installDirectory;
    FinishingJob finishing{installRecords, installDirectory, makeRecorder(), commandLine.withoutShortcuts};
    const bool elsewhere = !installRecords.previousInstallPath.empty()
        && !sameDirectory(installRecords.previousInstallPath, installDirectory);
    finishing.movesAway = elsewhere && finishing.recorder->knowsEarlierInstallation();
    // Without its record nothing tells what an earlier installer placed
    // from what the user put there: that copy is left as it is.
    if (elsewhere && !finishing.movesAway)
        logLine("InstallerApp::startInstallation", __LINE__)
            << L"the earlier installation in " << installRecords.previousInstallPath
            << L" has no installation record that can be read; it stays";
    InstallationJob job{
        productName.get(), formatVersion(packageVersion.get()), installDirectory, staging, report, [finishing] {
            runFinishingSteps(finishing);
        }};
    job.recordAtSwitch = [recorder = finishing.recorder](const InstallRecord& placed, const std::wstring& path) {
        return recorder->writeAtSwitch(placed, path);
    };
    job.lastSwitched = {uninstallerFileName, launcherFileName};
    // Refused only by a worker that has ended since, which its ended-early
    // handler reports.
    worker->post([worker, job, earlier = installRecords.previousInstallPath] {
        recoverInterruptedRuns(job.installDirectory, earlier, job.productName);
        extractionTask(*worker, job);
    });
}

std::shared_ptr<InstallRecorder> InstallerApp::makeRecorder() const
{
    const std::wstring& earlierDirectory = installRecords.previousInstallPath;
    const bool sameAsEarlier = !earlierDirectory.empty() && sameDirectory(earlierDirectory, installDirectory);
    InstallRecorder::Earlier earlier;
    earlier.here = readRecordIn(installDirectory, heldDirectory);
    if (sameAsEarlier)
        earlier.installed = earlier.here;
    else if (!earlierDirectory.empty())
    {
        HeldDirectory held;
        held.hold(earlierDirectory, HeldDirectory::Kind::installationDirectory);
        earlier.installed = readRecordIn(earlierDirectory, held);
    }
    if (sameAsEarlier)
    {
        const std::wstring installed = formatVersion(packageVersion.get());
        earlier.removedFolder = versionFolderToRemove(installRecords);
        if (installRecords.currentVersion != installed && installRecords.currentVersion != formatVersion({}))
            earlier.keptFolder = installRecords.currentVersion;
    }
    return std::make_shared<InstallRecorder>(installDirectory, std::move(earlier), commandLine.withoutShortcuts);
}

void InstallerApp::reportInstallationNotStarted()
{
    // No event will ever come. Of the page's texts the copy failure is the
    // true one (no file was copied) and its advice, a restart, is what helps
    // a system that cannot start a thread; the error view offers the exit.
    if (InstallerEventHandler handler = installerEventHandler())
        handler(this, InstallerEvent::CopyFailed, 0, 0);
}

InstallDirectoryCheck InstallerApp::validateInstallDirectory(std::wstring path)
{
    const InstallDirectoryCheck check = checkInstallDirectory(path, installDirectory);
    logLine("InstallerApp::validateInstallDirectory", __LINE__)
        << L"directory typed: [" << path << L"], completed: [" << installDirectory << L"], check: " << checkText(check);
    return check;
}

std::wstring InstallerApp::getInstalledVersion() const
{
    return installRecords.currentVersion == formatVersion(VersionNumber{}) ? std::wstring()
                                                                           : installRecords.currentVersion;
}

bool InstallerApp::installsOlderVersion() const
{
    const std::wstring installed = getInstalledVersion();
    return !commandLine.allowDowngrade && !installed.empty() && isOlder(packageVersion.get(), parseVersion(installed));
}

void InstallerApp::readInstallRecords()
{
    installRecords = loadInstallRecords();
}

void InstallerApp::finishInstallation()
{
    logLine("InstallerApp::finishInstallation", __LINE__) << L"installed into " << installDirectory;
    if (mainWindow == nullptr)
        return;
    mainWindow->getCloseButton()->setEnabled(true);
    MainContentComponent* page = mainWindow->getContent();
    page->showFinishedView();
    page->showSuccess();
}

void InstallerApp::launchProduct()
{
    instanceMutex.reset();
    const std::wstring launcher = launcherPath(installDirectory);
    // Without the desktop user's token nothing is started (tool/launch.h).
    const bool launched = launchWithShellToken(launcher, L"");
    logLine("InstallerApp::launchProduct", __LINE__)
        << L"launch of " << launcher << (launched ? L": started" : L": not started");
    startTimer(100);
}

void InstallerApp::quitInstaller()
{
    if (workerThread != nullptr)
        workerThread->stop();

    if (mainWindow != nullptr)
    {
        mainWindow->setVisible(false);
        mainWindow.reset();
    }

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void InstallerApp::cleanUp()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        logLine("InstallerApp::cleanUp", __LINE__)
            << L"ends with exit code " << static_cast<std::uint32_t>(app->getApplicationReturnValue());
    // The worker first: a switch it is making ends, finished or put back,
    // before its staging folder, which holds what it replaced, goes.
    workerThread.reset();
    // A worker ended from outside in the middle of a switch unwound
    // nothing: what it replaced is the journal's for the next run.
    if (!staging.path().empty() && hasUnfinishedSwitch(staging.path()))
    {
        logLine("InstallerApp::cleanUp", __LINE__)
            << L"a switch did not finish; left for the next run: " << staging.path();
        staging.release();
    }
    if (!staging.remove())
        logLine("InstallerApp::cleanUp", __LINE__) << L"the staging folder could not all be removed";
    mainWindow.reset();
    instanceMutex.reset();
}

void InstallerApp::timerCallback()
{
    stopTimer();
    quitInstaller();
}

void handleInstallerEvent(InstallerApp* controller, InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    if (event == InstallerEvent::InstallComplete)
    {
        controller->finishInstallation();
        if (controller->commandLine.unattended)
            controller->endUnattendedRun(unattendedInstalled);
        return;
    }
    if (event == InstallerEvent::PackageDamaged || event == InstallerEvent::CopyFailed)
    {
        const bool damaged = event == InstallerEvent::PackageDamaged;
        logLine("handleInstallerEvent", __LINE__)
            << (damaged ? L"failed: the package is damaged" : L"failed: the files could not be copied");
        if (controller->commandLine.unattended)
            controller->endUnattendedRun(damaged ? unattendedPackageDamaged : unattendedFailed);
    }
    if (controller->commandLine.unattended)
        return;
    // An installation without a window has nothing to show.
    MainWindow* window = controller->getMainWindow();
    if (window == nullptr)
        return;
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
            break;
    }
}

}  // namespace installer
