#include "tests/support/recorded_events.h"

#include <chrono>

using package::InstallerEvent;

namespace testsupport
{

std::ostream& operator<<(std::ostream& out, const RecordedEvent& recorded)
{
    static const char* const names[] = {"ExtractionStarted", "ExtractionProgress", "PackageDamaged", "CopyStarted",
                                        "CopyProgress",      "CopyFailed",         "InstallComplete"};
    out << names[static_cast<int>(recorded.event)];
    if (recorded.event == InstallerEvent::ExtractionProgress || recorded.event == InstallerEvent::CopyProgress)
        out << "(" << recorded.done << ", " << recorded.total << ")";
    return out;
}

bool isFinal(InstallerEvent event)
{
    return event == InstallerEvent::PackageDamaged || event == InstallerEvent::CopyFailed
        || event == InstallerEvent::InstallComplete;
}

RecordedEvent started(InstallerEvent event)
{
    return {event, 0, 0};
}

RecordedEvent progress(InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    return {event, done, total};
}

std::vector<RecordedEvent> extractionSequence(std::uint32_t written, std::uint32_t total)
{
    std::vector<RecordedEvent> events = {started(InstallerEvent::ExtractionStarted)};
    for (std::uint32_t i = 1; i <= written; ++i)
        events.push_back(progress(InstallerEvent::ExtractionProgress, i, total));
    return events;
}

std::vector<RecordedEvent> copySequence(std::uint32_t copied, std::uint32_t total, InstallerEvent last)
{
    std::vector<RecordedEvent> events = {started(InstallerEvent::CopyStarted)};
    for (std::uint32_t k = 1; k <= copied; ++k)
        events.push_back(progress(InstallerEvent::CopyProgress, k, total));
    events.push_back(started(last));
    return events;
}

std::vector<RecordedEvent> installationSequence(std::uint32_t entries, std::uint32_t topLevel)
{
    std::vector<RecordedEvent> events = extractionSequence(entries, entries);
    const std::vector<RecordedEvent> copy = copySequence(topLevel, topLevel, InstallerEvent::InstallComplete);
    events.insert(events.end(), copy.begin(), copy.end());
    return events;
}

namespace
{

bool isProgress(const RecordedEvent& recorded)
{
    return recorded.event == InstallerEvent::ExtractionProgress || recorded.event == InstallerEvent::CopyProgress;
}

}  // namespace

testing::AssertionResult deliveredAsNewest(const std::vector<RecordedEvent>& delivered,
                                           const std::vector<RecordedEvent>& posted)
{
    size_t next = 0;  // in `posted`
    for (size_t at = 0; at < delivered.size(); ++at)
    {
        const RecordedEvent& event = delivered[at];
        // Progress may be skipped, but only progress, and never the last of a run.
        while (next < posted.size() && !(posted[next] == event))
        {
            const bool lastOfRun = next + 1 == posted.size() || !isProgress(posted[next + 1]);
            if (!isProgress(posted[next]) || lastOfRun)
                return testing::AssertionFailure()
                    << "delivered event " << at << " (" << event << ") comes where " << posted[next] << " was due";
            ++next;
        }
        if (next == posted.size())
            return testing::AssertionFailure() << "delivered event " << at << " (" << event << ") was not posted then";
        ++next;
    }
    if (next != posted.size())
        return testing::AssertionFailure() << "not delivered: " << posted[next] << " and what follows it";
    return testing::AssertionSuccess();
}

void EventRecorder::record(InstallerEvent event, std::uint32_t done, std::uint32_t total)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        recorded.push_back({event, done, total});
    }
    changed.notify_all();
}

template <typename Done>
std::vector<RecordedEvent> EventRecorder::waitUntil(Done done)
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(20), [&] { return done(recorded); });
    return recorded;
}

std::vector<RecordedEvent> EventRecorder::untilFinal()
{
    return waitUntil(
        [](const std::vector<RecordedEvent>& events) { return !events.empty() && isFinal(events.back().event); });
}

std::vector<RecordedEvent> EventRecorder::untilCount(size_t count)
{
    return waitUntil([count](const std::vector<RecordedEvent>& events) { return events.size() >= count; });
}

std::vector<RecordedEvent> EventRecorder::events() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

}  // namespace testsupport
