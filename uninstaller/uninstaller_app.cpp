/*
 * Leads one uninstaller process from finding its installation to the exit code or the closing
 * view. The installation is the one in the folder the program runs from; a refusal there ends in
 * an answer without any removal. Otherwise the removal is queued on a worker, at once or after the
 * page's confirmation, and its progress and outcome come back as functions posted to the message
 * thread. The worker's job reads this object's paths, held folder and record, so these must stay
 * unchanged while it runs and the worker has to end before they go.
 */
#include "uninstaller/uninstaller_app.h"

#include "steps/product_identity.h"
#include "steps/shared_state.h"
#include "steps/versions.h"
#include "tool/functioncallbackmessage.h"
#include "tool/paths.h"
#include "tool/twlog.h"
#include "tool/twthread.h"
#include "ui/main_window.h"
#include "ui/uninstall_page.h"
#include "uninstaller/self_removal.h"

#include <utility>

namespace uninstaller
{

using steps::makerName;
using steps::makerNameText;
using steps::normaliseVersion;
using steps::productName;
using steps::productNameText;
using steps::productTitle;
using tool::folderOf;
using tool::FunctionCallbackMessage;
using tool::HeldDirectory;
using tool::installRecordName;
using tool::modulePath;
using tool::readInstallRecord;
using tool::RecordRead;
using tool::TwLogLine;
using tool::TwThread;

namespace
{

TwLogLine logLine(const char* function, std::int32_t line)
{
    return TwLogLine("Uninstaller", "uninstaller\\uninstaller_app", function, line);
}

// Posted at most once a percent, so the message thread is not woken per entry.
class PostedProgress
{
public:
    explicit PostedProgress(UninstallerApp& controller) : controller(&controller) {}

    void operator()(std::size_t done, std::size_t total)
    {
        // An empty total counts as finished, which also avoids a division by zero. Integer
        // division groups the steps: with 1000 entries, 10 to 19 done all give 1, and only the
        // first of them is posted.
        const std::size_t percent = total == 0 ? 100 : done * 100 / total;
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        // The pointer is copied so that the posted function does not capture this object, which
        // lives only as long as the removal and may be gone when the function runs.
        UninstallerApp* target = controller;
        const auto figures = std::make_pair(static_cast<std::uint32_t>(done), static_cast<std::uint32_t>(total));
        FunctionCallbackMessage::postFunction(
            [target, figures] { target->showProgress(figures.first, figures.second); });
    }

private:
    UninstallerApp* controller;
    // Lies outside 0 to 100, so the first report is posted even at 0 percent.
    std::size_t lastPercent = 101;
};

}  // namespace

UninstallerApp::UninstallerApp()
    : worker(std::make_unique<TwThread>([this] {
          // Ended before its outcome: whatever it did, the rest is the next run's.
          FunctionCallbackMessage::postFunction([this] { finishUninstall({}); });
      }))
{
    // Both names are set before run() builds any title, since productTitle() reads the product
    // name back from this shared state.
    makerName.set(makerNameText);
    productName.set(productNameText);
}

UninstallerApp::~UninstallerApp()
{
    // The worker goes first, while the members its job reads still exist. After cleanUp() both
    // pointers are already empty and these lines do nothing.
    worker.reset();
    window.reset();
}

void UninstallerApp::parseCommandLine(const std::vector<std::wstring>& arguments)
{
    commandLine = readUninstallCommandLine(arguments);
}

std::wstring UninstallerApp::productTitle() const
{
    // The version is known only after findInstallation() has filled the record; before that, or
    // when none could be read, the name stands alone.
    return productName.get() + (record.version.empty() ? L"" : normaliseVersion(record.version));
}

std::wstring UninstallerApp::windowTitle() const
{
    return productTitle() + L"卸载程序";
}

UninstallerApp::Refusal UninstallerApp::findInstallation()
{
    // Taken once and used from here on by the removal and by the request for the next restart.
    self = modulePath();
    directory = folderOf(self);
    // Held before the record is read: only administrators can change what
    // it says while it is used.
    if (directory.empty() || !held.hold(directory, HeldDirectory::Kind::installationDirectory))
        return Refusal::directory;
    switch (readInstallRecord(directory + L"\\" + installRecordName, record))
    {
        case RecordRead::missing:
            return Refusal::nothingRecorded;
        case RecordRead::unreadable:
            return Refusal::unreadable;
        case RecordRead::read:
            break;
    }
    return Refusal::none;
}

void UninstallerApp::run()
{
    // Comes before the window, whose title needs the recorded version; the refusal itself is
    // answered only afterwards, because its message needs the page.
    const Refusal refusal = findInstallation();
    logLine("UninstallerApp::run", __LINE__) << L"installation directory: " << directory << L", record: "
                                             << (refusal == Refusal::none ? L"of version " + record.version : L"none");
    if (!commandLine.unattended)
    {
        auto ownPage = std::make_unique<UninstallPage>(*this, productTitle());
        // Ownership moves to the window on the next line, so this plain pointer is valid only as
        // long as the window is.
        page = ownPage.get();
        window = std::make_unique<MainWindow>(windowTitle(), std::move(ownPage), [this] { quitUninstaller(); });
        page->buildPage();
        window->setVisible(true);
    }
    if (refusal != Refusal::none)
    {
        refuse(refusal);
        return;
    }
    if (commandLine.unattended)
    {
        startRemoval();
        return;
    }
    page->showConfirmView();
}

// Answers a failed search with a log line and then either an exit code or a view, all three picked
// together from one table entry.
void UninstallerApp::refuse(Refusal refusal)
{
    struct Answer
    {
        const wchar_t* log;
        int exitCode;
        void (UninstallPage::*view)();
    };
    // The last branch takes whatever is left, so the caller must rule out Refusal::none first, as
    // run() does.
    const Answer answer = refusal == Refusal::directory
        ? Answer{L"the directory is refused, others may change it", uninstallDirectoryRefused,
                 &UninstallPage::showDirectoryRefused}
        : refusal == Refusal::nothingRecorded
        ? Answer{L"no installation is recorded here", uninstallNothingRecorded, &UninstallPage::showNoInstallation}
        : Answer{L"the installation record cannot be read", uninstallRecordUnreadable,
                 &UninstallPage::showRecordUnreadable};
    logLine("UninstallerApp::refuse", __LINE__) << L"nothing removed: " << answer.log;
    // A run killed after the record went left this program alone here.
    if (refusal == Refusal::nothingRecorded && isLeftAlone(self, directory))
    {
        // Whether this succeeds changes only the log; the exit code and the view remain those of a
        // missing record.
        const bool asked = removeAtRestart(self, directory);
        logLine("UninstallerApp::refuse", __LINE__)
            << (asked ? L"alone here: the uninstaller and the directory go at the next restart"
                      : L"alone here: the uninstaller could not be set to go at the next restart");
    }
    if (commandLine.unattended)
        endUnattendedRun(answer.exitCode);
    else
        (page->*answer.view)();
}

void UninstallerApp::beginUninstallFromPage()
{
    // Must come before startRemoval(): if the worker cannot start, finishUninstall() runs inside
    // that call and enables the button again, and disabling it afterwards would leave it off.
    window->getCloseButton()->setEnabled(false);
    page->showRemovingView();
    startRemoval();
}

void UninstallerApp::startRemoval()
{
    if (!worker->start())
    {
        logLine("UninstallerApp::startRemoval", __LINE__) << L"the worker thread cannot start";
        // An empty result has complete false, so a worker that cannot start ends like a failed
        // removal. It is called directly because this is already the message thread.
        finishUninstall({});
        return;
    }
    logLine("UninstallerApp::startRemoval", __LINE__) << L"removing the installation in " << directory;
    // Runs on the worker. The result is captured by value in the posted function, since the job's
    // own copy is gone once the job returns.
    worker->post([this] {
        const UninstallResult result = UninstallRun(directory, self, held, record, PostedProgress(*this)).run();
        FunctionCallbackMessage::postFunction([this, result] { finishUninstall(result); });
    });
}

void UninstallerApp::showProgress(std::uint32_t done, std::uint32_t total)
{
    // There is no page in an unattended run or after quitting, and a figure that arrives after the
    // outcome must not disturb the closing view.
    if (page != nullptr && !finished)
        page->showProgress(done, total);
}

void UninstallerApp::finishUninstall(const UninstallResult& result)
{
    // The worker's end reported twice (an outcome, then its early end) counts once.
    if (finished)
        return;
    finished = true;
    logLine("UninstallerApp::finishUninstall", __LINE__)
        << (result.complete ? L"removed" : L"not all removed: a later run goes on")
        << (result.keptSome ? L", what is not the installation's stays" : L"");
    if (commandLine.unattended)
    {
        // Only complete decides the code: a run that kept a changed file but was refused nothing
        // still ends with uninstallRemoved.
        endUnattendedRun(result.complete ? uninstallRemoved : uninstallFailed);
        return;
    }
    window->getCloseButton()->setEnabled(true);
    if (result.complete)
        page->showDoneView(result.keptSome);
    else
        page->showRemovalFailed();
}

void UninstallerApp::endUnattendedRun(int exitCode)
{
    // The code is set before quitting, so it is in place when the message loop ends and cleanUp()
    // logs it.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue(exitCode);
    quitUninstaller();
}

void UninstallerApp::quitUninstaller()
{
    // Stopped before the window is dropped, so the job is told to end while the page still exists.
    if (worker != nullptr)
        worker->stop();
    if (window != nullptr)
    {
        window->setVisible(false);
        // Cleared before the window destroys the page, so showProgress() finds null instead of a
        // dangling pointer.
        page = nullptr;
        window.reset();
    }
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void UninstallerApp::cleanUp()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        logLine("UninstallerApp::cleanUp", __LINE__)
            << L"ends with exit code " << static_cast<std::uint32_t>(app->getApplicationReturnValue());
    // The worker ends before the folder's hold is released, because its job uses that hold. The
    // instance mutex goes last and is thus still held while the rest is let go.
    worker.reset();
    window.reset();
    held.release();
    instanceMutex.reset();
}

}  // namespace uninstaller
