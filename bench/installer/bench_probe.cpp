#include "bench/installer/bench_probe.h"

#include "installer/installer_app.h"
#include "tool/functioncallbackmessage.h"

#include <chrono>
#include <sstream>
#include <string>

namespace
{

BenchProbe* activeProbe = nullptr;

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
}

void BenchProbe::handleAndRecord(InstallerApp* controller, InstallerEvent event, std::uint32_t done,
                                 std::uint32_t total)
{
    const std::int64_t begin = nowMicroseconds();
    handleInstallerEvent(controller, event, done, total);
    BenchProbe* probe = activeProbe;
    if (probe == nullptr)
        return;
    probe->events.push_back({event, done, total, begin, nowMicroseconds()});
    if (!isFinal(event) || probe->finalSeen)
        return;
    probe->finalSeen = true;
    FunctionCallbackMessage::postFunction([] {
        if (installerAppInstance != nullptr)
            installerAppInstance->quitInstaller();
    });
}

void BenchProbe::timerCallback()
{
    ticks.push_back(nowMicroseconds());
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
    text << "end " << nowMicroseconds() << "\n";
    const std::string bytes = text.str();
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}
