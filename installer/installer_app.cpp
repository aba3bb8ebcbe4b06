#include "installer/installer_app.h"

#include "installer/shared_state.h"
#include "platform/win32_api.h"
#include "tool/strings.h"
#include "tool/twthread.h"
#include "tool/version.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

InstallerApp* installerAppInstance = nullptr;

InstallerApp::InstallerApp()
{
    installerAppInstance = this;
    makerName.set(L"Tavrenco");
    productName.set(L"Plovix");
    packageVersion.set(parseVersion(L"0.1.6"));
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
        runMode = 0;
        return;
    }
    if (arguments[1] == L"update")
        runMode = 1;
}

void InstallerApp::run()
{
    workerThread = std::make_unique<TwThread>();
    mainWindow = std::make_unique<MainWindow>(installerWindowTitle());
    chooseInstallDirectory();
    mainWindow->setVisible(true);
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

void InstallerApp::finishInstallation()
{
    mainWindow->getCloseButton()->setEnabled(true);
    MainContentComponent* page = mainWindow->getContent();
    page->showFinishedView();
    page->showSuccess();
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
    workerThread.reset();
    mainWindow.reset();
    instanceMutex.reset();
}

void InstallerApp::timerCallback()
{
    stopTimer();
    quitInstaller();
}

std::wstring installerWindowTitle()
{
    return productName.get() + formatVersion(packageVersion.get()) + L"安装程序";
}
