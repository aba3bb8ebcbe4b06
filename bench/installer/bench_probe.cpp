#include "bench/installer/bench_probe.h"

#include "installer/installer_app.h"
#include "installer/installer_app_instance.h"
#include "tool/functioncallbackmessage.h"

#include <chrono>
#include <sstream>
#include <string>

namespace
{

BenchProbe* activeProbe = nullptr;
constexpr std::int64_t tailMicroseconds = 500000;

std::int64_t nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const char* nameOf(InstallerEvent event)
{
    switch (event)
    {
        case InstallerEvent::ExtractionStarted: return "ExtractionStarted";
        case InstallerEvent::ExtractionProgress: return "ExtractionProgress";
        case InstallerEvent::PackageDamaged: return "PackageDamaged";
        case InstallerEvent::CopyStarted: return "CopyStarted";
        case InstallerEvent::CopyProgress: return "CopyProgress";
        case InstallerEvent::CopyFailed: return "CopyFailed";
        case InstallerEvent::InstallComplete: return "InstallComplete";
    }
    return "?";
}

bool isFinal(InstallerEvent event)
{
    return event == InstallerEvent::InstallComplete || event == InstallerEvent::PackageDamaged
           || event == InstallerEvent::CopyFailed;
}

} // namespace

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
            const std::int64_t posted = nowMicroseconds();
            // The sampler outlives the message loop, so a late message finds it.
            FunctionCallbackMessage::postFunction([this, posted] { recorded.push_back({posted, nowMicroseconds()}); });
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

void BenchProbe::start()
{
    started = nowMicroseconds();
    activeProbe = this;
    installerEventHandler() = &BenchProbe::handleAndRecord;
    startTimer(10);
    postedWaits.start();
}

void BenchProbe::handleAndRecord(InstallerApp* controller, InstallerEvent event, std::uint32_t done,
                                 std::uint32_t total)
{
    const std::int64_t begin = nowMicroseconds();
    handleInstallerEvent(controller, event, done, total);
    BenchProbe* probe = activeProbe;
    if (probe == nullptr)
        return;
    const std::int64_t end = nowMicroseconds();
    probe->events.push_back({event, done, total, begin, end});
    if (isFinal(event) && probe->finalHandled == 0)
        probe->finalHandled = end;
}

void BenchProbe::timerCallback()
{
    const std::int64_t now = nowMicroseconds();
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
    text << "start " << started << "\n";
    for (const EventRecord& record : events)
        text << "event " << nameOf(record.event) << " " << record.done << " " << record.total << " " << record.begin
             << " " << record.end << "\n";
    for (const std::int64_t tick : ticks)
        text << "tick " << tick << "\n";
    for (const PostedWaitSampler::Wait& wait : postedWaits.waits())
        text << "wait " << wait.posted << " " << wait.ran << "\n";
    text << "end " << nowMicroseconds() << "\n";
    const std::string bytes = text.str();
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}
