#include "installer/installer_app.h"

#include "installer/install_directory.h"
#include "installer/package_version.h"
#include "installer/product.h"
#include "installer/registry.h"
#include "installer/shared_state.h"
#include "installer/shortcuts.h"
#include "installer/stop_product.h"
#include "installer/versions.h"
#include "package/extraction_task.h"
#include "package/staging_directory.h"
#include "platform/win32_api.h"
#include "tool/launch.h"
#include "tool/paths.h"
#include "tool/strings.h"
#include "tool/twlog.h"
#include "tool/twthread.h"
#include "tool/version.h"
#include "ui/installer_events.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

InstallerApp* installerAppInstance = nullptr;

InstallerApp::InstallerApp()
{
    installerAppInstance = this;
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
    if (arguments.size() < 2)
    {
        runMode = RunMode::interactive;
        return;
    }
    if (arguments[1] == L"update")
        runMode = RunMode::update;
}

void InstallerApp::run()
{
    workerThread = std::make_unique<TwThread>(&postWorkerEnded);
    mainWindow = std::make_unique<MainWindow>(installerWindowTitle());
    readInstallRecords();
    chooseInstallDirectory();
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

void InstallerApp::chooseInstallDirectory()
{
    std::wstring path = knownInstallPath.get();
    if (path.empty())
    {
        wchar_t programFiles[MAX_PATH] = {};
        if (!platform::win32().SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
            programFiles[0] = L'\0';
        path = std::wstring(programFiles) + L"\\" + makerName.get() + L"\\" + productName.get();
    }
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
        TwLogLine("Launcher", "installer\\installer_app", "InstallerApp::startInstallation", __LINE__)
            << L"installation directory refused, others may change it: " << installDirectory;
        reportInstallationNotStarted();
        return;
    }
    TwThread* worker = workerThread.get();
    const std::wstring directory = installDirectory;
    if (!worker->start())
    {
        reportInstallationNotStarted();
        return;
    }
    // Refused only by a worker that has ended since, which its ended-early
    // handler reports.
    worker->post([worker, directory] { extractionTask(*worker, directory); });
}

void InstallerApp::reportInstallationNotStarted()
{
    // No event will ever come. Of the page's texts the copy failure is the
    // true one (no file was copied) and its advice, a restart, is what helps
    // a system that cannot start a thread; the error view offers the exit.
    installerEventHandler()(this, InstallerEvent::CopyFailed, 0, 0);
}

InstallDirectoryCheck InstallerApp::validateInstallDirectory(std::wstring path)
{
    return checkInstallDirectory(path, installDirectory);
}

void InstallerApp::readInstallRecords()
{
    installRecords = loadInstallRecords();
    knownInstallPath.set(installRecords.previousInstallPath);
}

void InstallerApp::finishInstallation()
{
    updateVersionRecords(installRecords);
    writeRegistryRecords(installDirectory);
    createDesktopShortcut(installDirectory);
    createStartMenuShortcut(installDirectory);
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
    launchWithShellToken(launcher, L"");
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
    // A copy still running then fails at its next missing file and ends.
    const std::wstring staging = stagingDirectory.get();
    if (!staging.empty())
        removeStagingDirectory(staging);
    workerThread.reset();
    mainWindow.reset();
    instanceMutex.reset();
}

void InstallerApp::timerCallback()
{
    stopTimer();
    quitInstaller();
}

std::wstring productTitle()
{
    return productName.get() + formatVersion(packageVersion.get());
}

std::wstring installerWindowTitle()
{
    return productTitle() + L"安装程序";
}
