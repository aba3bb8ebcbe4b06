#include "bench/installer/bench_probe.h"

#include "installer/installer_app.h"
#include "installer/installer_app_instance.h"
#include "platform/windows_base.h"
#include "tool/functioncallbackmessage.h"
#include "ui/main_window.h"

#include <ole2.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>

using installer::InstallerApp;
using installer::installerAppInstance;
using installer::InstallerEventHandler;
using installer::installerEventHandler;
using package::InstallerEvent;
using tool::FunctionCallbackMessage;

namespace
{

BenchProbe* activeProbe = nullptr;
InstallerEventHandler installersHandler = nullptr;
constexpr std::int64_t tailMicroseconds = 500000;

// Static initialisers run after Wine has loaded the image and its imports,
// just before WinMain: as close to the program's first instruction as C++
// gets without a TLS callback of its own.
const std::int64_t enteredAt = (startupStamps().entered = benchNowMicroseconds());

const char* nameOf(InstallerEvent event)
{
    switch (event)
    {
        case InstallerEvent::ExtractionStarted:
            return "ExtractionStarted";
        case InstallerEvent::ExtractionProgress:
            return "ExtractionProgress";
        case InstallerEvent::PackageDamaged:
            return "PackageDamaged";
        case InstallerEvent::CopyStarted:
            return "CopyStarted";
        case InstallerEvent::CopyProgress:
            return "CopyProgress";
        case InstallerEvent::CopyFailed:
            return "CopyFailed";
        case InstallerEvent::InstallComplete:
            return "InstallComplete";
    }
    return "?";
}

bool isFinal(InstallerEvent event)
{
    return event == InstallerEvent::InstallComplete || event == InstallerEvent::PackageDamaged
        || event == InstallerEvent::CopyFailed;
}

}  // namespace

std::int64_t benchNowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

StartupStamps& startupStamps()
{
    static StartupStamps stamps;
    return stamps;
}

int benchJuceMain(juce::JUCEApplicationBase* (*create)(), bool oleApart)
{
    StartupStamps& stamps = startupStamps();
    stamps.mainEntered = benchNowMicroseconds();
    if (oleApart)
    {
        // JUCE's own call then finds OLE set up and only counts it.
        [[maybe_unused]] const HRESULT result = OleInitialize(nullptr);
        stamps.oleReady = benchNowMicroseconds();
    }
    // What JUCEApplicationBase::main does first; its own call then finds
    // the message manager made.
    juce::initialiseJuce_GUI();
    stamps.messageManager = benchNowMicroseconds();
    juce::JUCEApplicationBase::createInstance = create;
    const int result = juce::JUCEApplicationBase::main();
    if (oleApart)
        OleUninitialize();
    return result;
}

TypefaceTimer::TypefaceTimer()
{
    made.reserve(64);
    juce::LookAndFeel::setDefaultLookAndFeel(this);
}

TypefaceTimer::~TypefaceTimer()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

juce::Typeface::Ptr TypefaceTimer::getTypefaceForFont(const juce::Font& font)
{
    const std::int64_t begin = benchNowMicroseconds();
    juce::Typeface::Ptr typeface = juce::LookAndFeel_V4::getTypefaceForFont(font);
    const std::int64_t end = benchNowMicroseconds();
    made.push_back({(font.getTypefaceName() + " " + font.getTypefaceStyle()).toStdString(), begin, end});
    return typeface;
}

class FirstFrame::Mark final : public juce::Component
{
public:
    explicit Mark(std::int64_t& stamp) : stamp(stamp)
    {
        setInterceptsMouseClicks(false, false);
        setWantsKeyboardFocus(false);
        setAccessible(false);
    }

    void paint(juce::Graphics&) override
    {
        if (stamp == 0)
            stamp = benchNowMicroseconds();
    }

private:
    std::int64_t& stamp;
};

FirstFrame::FirstFrame() : under(std::make_unique<Mark>(begun)), over(std::make_unique<Mark>(ended)) {}

FirstFrame::~FirstFrame() = default;

void FirstFrame::attach(juce::Component& window)
{
    under->setBounds(window.getLocalBounds());
    over->setBounds(window.getLocalBounds());
    window.addAndMakeVisible(*under, 0);
    window.addAndMakeVisible(*over);
}

void writeStartupLines(std::ostream& text, const TypefaceTimer* typefaces, const FirstFrame& frame)
{
    const StartupStamps& stamps = startupStamps();
    text << "entered " << stamps.entered << "\n";
    text << "main " << stamps.mainEntered << "\n";
    if (stamps.oleReady != 0)
        text << "ole " << stamps.oleReady << "\n";
    text << "juce " << stamps.messageManager << "\n";
    if (frame.painted())
        text << "frame " << frame.begin() << " " << frame.end() << "\n";
    if (typefaces != nullptr)
        for (const TypefaceTimer::Made& made : typefaces->made)
            text << "typeface " << made.begin << " " << made.end << " " << made.name << "\n";
}

PostedWaitSampler::~PostedWaitSampler()
{
    stop();
}

void PostedWaitSampler::start()
{
    recorded.reserve(1 << 14);
    running = true;
    poster = std::thread([this] {
        while (running)
        {
            const std::int64_t posted = benchNowMicroseconds();
            // The sampler outlives the message loop, so a late message finds it.
            FunctionCallbackMessage::postFunction([this, posted] {
                recorded.push_back({posted, benchNowMicroseconds()});
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

void PostedWaitSampler::stop()
{
    running = false;
    if (poster.joinable())
        poster.join();
}

BenchProbe::BenchProbe()
{
    // A 10,000-file package delivers 20,000 events; no reallocation mid-run.
    events.reserve(1 << 16);
    ticks.reserve(1 << 16);
}

BenchProbe::~BenchProbe()
{
    if (activeProbe == this)
        activeProbe = nullptr;
}

bool BenchProbe::wanted()
{
    return juce::SystemStats::getEnvironmentVariable("PLOVIX_BENCH_TRACE", {}).isNotEmpty();
}

void BenchProbe::start()
{
    started = benchNowMicroseconds();
    activeProbe = this;
    typefaces = std::make_unique<TypefaceTimer>();
    startTimer(10);
    postedWaits.start();
}

void BenchProbe::initialised()
{
    initialiseReturned = benchNowMicroseconds();
    // The controller installs its handler when it is made; no event has
    // been delivered yet, as the message loop has not run.
    installersHandler = installerEventHandler();
    installerEventHandler() = &BenchProbe::handleAndRecord;
    if (installerAppInstance != nullptr)
        if (MainWindow* window = installerAppInstance->getMainWindow())
            firstFrame.attach(*window);
}

void BenchProbe::handleAndRecord(InstallerApp* controller, InstallerEvent event, std::uint32_t done,
                                 std::uint32_t total)
{
    const std::int64_t begin = benchNowMicroseconds();
    if (installersHandler != nullptr)
        installersHandler(controller, event, done, total);
    BenchProbe* probe = activeProbe;
    if (probe == nullptr)
        return;
    const std::int64_t end = benchNowMicroseconds();
    probe->events.push_back({event, done, total, begin, end});
    if (isFinal(event) && probe->finalHandled == 0)
        probe->finalHandled = end;
}

void BenchProbe::timerCallback()
{
    const std::int64_t now = benchNowMicroseconds();
    ticks.push_back(now);
    // Ticks go on for a while after the final view, so that its repaint is
    // measured; only then the installer is closed, which under Wine blocks
    // the message thread for seconds.
    if (finalHandled == 0 || quitPosted || now - finalHandled < tailMicroseconds)
        return;
    quitPosted = true;
    postedWaits.stop();
    FunctionCallbackMessage::postFunction([] {
        if (installerAppInstance != nullptr)
            installerAppInstance->quitInstaller();
    });
}

void BenchProbe::write() const
{
    const juce::String path = juce::SystemStats::getEnvironmentVariable("PLOVIX_BENCH_TRACE", {});
    if (path.isEmpty())
        return;
    // A std::string grows in amortised steps; appending to one juce::String
    // measures the whole text on every append.
    std::ostringstream text;
    writeStartupLines(text, typefaces.get(), firstFrame);
    text << "start " << started << "\n";
    text << "initialised " << initialiseReturned << "\n";
    for (const EventRecord& record : events)
        text << "event " << nameOf(record.event) << " " << record.done << " " << record.total << " " << record.begin
             << " " << record.end << "\n";
    for (const std::int64_t tick : ticks)
        text << "tick " << tick << "\n";
    for (const PostedWaitSampler::Wait& wait : postedWaits.waits())
        text << "wait " << wait.posted << " " << wait.ran << "\n";
    text << "end " << benchNowMicroseconds() << "\n";
    const std::string bytes = text.str();
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}
