// The installer's start-up taken apart under Wine: what its initialise does
// before the window's first frame, called one piece at a time from here with
// the installer's own functions, each timed once in a fresh process, so that
// each is cold as it is in the installer. The typefaces are made before the
// window, so that making, showing and painting it are timed without them;
// the installer makes them while it paints. The display factory, adapters
// and outputs JUCE's window asks for (the program's own stand-in,
// platform/dxgi_factory.cpp) are also timed on their own before it.
//
// Usage: startup_parts [shadow=off] [fonts=late] | hold
//   shadow=off     the window's drop shadow is turned off before it is shown
//                  (which makes its native window once more first);
//   fonts=late     no typefaces made ahead: the paint makes them, as in the
//                  installer;
//   hold           nothing is timed: the process stays, with JUCE's hidden
//                  window, until it is ended. Wine closes its desktop process
//                  a second after the last program with a window has ended,
//                  and the next window waits for a new one; a process that
//                  holds a window keeps the desktop running, as on Windows.
// Writes "part <name> <begin> <end>" lines and the start-up lines of the
// bench probe (bench_probe.h) to the file PLOVIX_BENCH_TRACE names, then ends
// at once: closing a window that never had input waits for seconds in
// Wine's input-method code.
#include "bench/installer/bench_probe.h"
#include "platform/process_mitigation.h"
#include "platform/windows_base.h"
#include "steps/install_directory.h"
#include "steps/package_version.h"
#include "steps/shared_state.h"
#include "steps/stop_product.h"
#include "steps/versions.h"
#include "tool/desktop_shell.h"
#include "tool/desktop_user.h"
#include "tool/held_directory.h"
#include "tool/paths.h"
#include "tool/twlog.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"
#include "ui/page_actions.h"

#include <dxgi.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using steps::createInstallDirectory;
using steps::InstallDirectoryCheck;
using steps::installDirectoryInvalid;
using steps::installerWindowTitle;
using steps::InstallRecords;
using steps::loadInstallRecords;
using steps::makerName;
using steps::packageVersion;
using steps::productName;
using steps::readPackageVersion;
using steps::stopRunningProduct;
using tool::duplicateShellToken;
using tool::HeldDirectory;
using tool::holdDesktopUserToken;
using tool::programFilesFolder;
using tool::TwLogLine;

namespace
{

// The page asks nothing while it is only shown.
class IdleActions final : public PageActions
{
public:
    explicit IdleActions(std::wstring directory) : directory(std::move(directory)) {}
    std::wstring getInstallDirectory() const override { return directory; }
    InstallDirectoryCheck validateInstallDirectory(std::wstring) override { return installDirectoryInvalid; }
    std::wstring getInstalledVersion() const override { return {}; }
    bool installsOlderVersion() const override { return false; }
    void beginInstallFromPage() override {}
    void launchProduct() override {}
    void quitInstaller() override {}

private:
    std::wstring directory;
};

// What JUCE's window asks of DXGI when it is made: the factory, every
// adapter and every output's monitor.
void enumerateDisplays()
{
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory))) || factory == nullptr)
        return;
    IDXGIAdapter* adapter = nullptr;
    for (UINT a = 0; factory->EnumAdapters(a, &adapter) != DXGI_ERROR_NOT_FOUND; ++a)
    {
        IDXGIOutput* output = nullptr;
        for (UINT o = 0; adapter->EnumOutputs(o, &output) != DXGI_ERROR_NOT_FOUND; ++o)
        {
            DXGI_OUTPUT_DESC description = {};
            output->GetDesc(&description);
            output->Release();
        }
        adapter->Release();
    }
    factory->Release();
}

// The fonts the page and its look ask for (ui/main_content_component.cpp,
// ui/xlookandfeel.cpp), and JUCE's default one.
void makeTypefaces()
{
    for (const char* name : {"Microsoft YaHei UI", "Microsoft Yahei"})
        juce::Font(name, 16.0f, juce::Font::plain).getTypefacePtr();
    juce::Font(16.0f).getTypefacePtr();
}

class StartupPartsApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "startup_parts"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        if (commandLine.contains("hold"))
            return;
        started = benchNowMicroseconds();
        const bool withoutShadow = commandLine.contains("shadow=off");
        const bool fontsLate = commandLine.contains("fonts=late");
        typefaces = std::make_unique<TypefaceTimer>();

        // The installer's order (app/installer_application.cpp,
        // installer/installer_app.cpp), the typefaces and displays apart.
        timePart("redirection trust", [] { platform::enforceRedirectionTrust(); });
        timePart("package version", [] {
            makerName.set(L"Tavrenco");
            productName.set(L"Plovix");
            packageVersion.set(readPackageVersion());
        });
        timePart("desktop user token", [] { holdDesktopUserToken(duplicateShellToken()); });
        timePart("first log line", [] {
            TwLogLine("Launcher", "bench\\startup_parts", "initialise", __LINE__) << L"start-up taken apart";
        });
        timePart("install records", [this] { records = loadInstallRecords(); });
        timePart("directory chosen", [this] {
            directory = records.previousInstallPath.empty()
                ? programFilesFolder() + L"\\" + makerName.get() + L"\\" + productName.get()
                : records.previousInstallPath;
        });
        if (!fontsLate)
            timePart("typefaces", [] { makeTypefaces(); });
        timePart("display adapters", [] { enumerateDisplays(); });
        actions = std::make_unique<IdleActions>(directory);
        timePart("window made", [this] { window = std::make_unique<MainWindow>(installerWindowTitle(), *actions); });
        timePart("page built", [this] { window->getContent()->buildPage(); });
        if (withoutShadow)
            timePart("shadow turned off", [this] { window->setDropShadowEnabled(false); });
        timePart("window shown", [this] { window->setVisible(true); });
        timePart("running product", [this] { stopRunningProduct(directory); });
        timePart("installing view", [this] {
            window->getCloseButton()->setEnabled(false);
            window->getContent()->showInstallingView();
        });
        timePart("installation directory held", [this] { createInstallDirectory(directory, held); });
        initialiseReturned = benchNowMicroseconds();
        frame.attach(*window);
        waitForFrame();
    }

    void shutdown() override {}

private:
    // Waits on the message loop for the first frame, then writes and ends.
    class FrameWait final : public juce::Timer
    {
    public:
        explicit FrameWait(StartupPartsApplication& app) : app(app) {}
        void timerCallback() override
        {
            if (app.frame.painted() || benchNowMicroseconds() - app.initialiseReturned > 20000000)
                app.finish();
        }

    private:
        StartupPartsApplication& app;
    };

    void timePart(const char* name, const std::function<void()>& part)
    {
        const std::int64_t begin = benchNowMicroseconds();
        part();
        parts.push_back({name, begin, benchNowMicroseconds()});
    }

    void waitForFrame()
    {
        frameWait = std::make_unique<FrameWait>(*this);
        frameWait->startTimer(5);
    }

    void finish()
    {
        frameWait->stopTimer();
        const juce::String path = juce::SystemStats::getEnvironmentVariable("PLOVIX_BENCH_TRACE", {});
        if (path.isNotEmpty())
        {
            std::ostringstream text;
            writeStartupLines(text, typefaces.get(), frame);
            text << "start " << started << "\n";
            text << "initialised " << initialiseReturned << "\n";
            for (const Part& part : parts)
                text << "part " << part.begin << " " << part.end << " " << part.name << "\n";
            const std::string bytes = text.str();
            juce::File(path).replaceWithData(bytes.data(), bytes.size());
        }
        ::TerminateProcess(::GetCurrentProcess(), frame.painted() ? 0 : 1);
    }

    struct Part
    {
        std::string name;
        std::int64_t begin;
        std::int64_t end;
    };

    std::int64_t started = 0;
    std::int64_t initialiseReturned = 0;
    std::vector<Part> parts;
    std::unique_ptr<TypefaceTimer> typefaces;
    FirstFrame frame;
    InstallRecords records;
    std::wstring directory;
    HeldDirectory held;
    std::unique_ptr<IdleActions> actions;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<FrameWait> frameWait;
};

}  // namespace

BENCH_JUCE_APPLICATION(StartupPartsApplication, true)
