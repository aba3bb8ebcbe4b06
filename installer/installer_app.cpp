#include "installer/installer_app.h"

#include "installer/installer_app_instance.h"
#include "package/extraction_task.h"
#include "package/installation_job.h"
#include "package/leftover_staging.h"
#include "package/placement.h"
#include "steps/package_version.h"
#include "steps/product.h"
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

#include <cwchar>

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

// The steps after every staged file is in place, on the worker: none stops
// the installation, each says in the log how it went. The shortcuts' saves
// wait on the shell; on the message thread they stalled the page.
void runFinishingSteps(const InstallRecords& records, const std::wstring& installDirectory)
{
    updateVersionRecords(records);
    logLine("runFinishingSteps", __LINE__) << L"version records updated";
    const bool recorded = writeRegistryRecords(installDirectory);
    logLine("runFinishingSteps", __LINE__) << L"registry records: " << (recorded ? L"written" : L"not all written");
    const HRESULT desktop = createDesktopShortcut(installDirectory);
    logLine("runFinishingSteps", __LINE__) << L"desktop shortcut: " << resultText(desktop);
    const HRESULT startMenu = createStartMenuShortcut(installDirectory);
    logLine("runFinishingSteps", __LINE__) << L"start-menu shortcut: " << resultText(startMenu);
    const bool current = recordCurrentVersion();
    logLine("runFinishingSteps", __LINE__) << L"current version: " << (current ? L"recorded" : L"not all recorded");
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

} // namespace

InstallerApp::InstallerApp() : workerThread(std::make_unique<TwThread>([this] { report.workerEnded(); }))
{
    installerAppInstance = this;
    installerEventHandler() = &handleInstallerEvent;
    makerName.set(L"Tavrenco");
    productName.set(L"Plovix");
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
    beginInstallFromPage();
}

void InstallerApp::runUnattended()
{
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
    const InstallationJob job {productName.get(), formatVersion(packageVersion.get()), installDirectory, staging,
                               report, [records = installRecords, directory = installDirectory] {
                                   runFinishingSteps(records, directory);
                               }};
    // Refused only by a worker that has ended since, which its ended-early
    // handler reports.
    worker->post([worker, job, earlier = installRecords.previousInstallPath] {
        recoverInterruptedRuns(job.installDirectory, earlier, job.productName);
        extractionTask(*worker, job);
    });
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
        << L"directory typed: [" << path << L"], completed: [" << installDirectory << L"], check: "
        << checkText(check);
    return check;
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
        logLine("InstallerApp::cleanUp", __LINE__) << L"a switch did not finish; left for the next run: "
                                                   << staging.path();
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
