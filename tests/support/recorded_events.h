#pragma once
// What an installation reported, as the tests compare it: one recorder that
// stands in for the installation's report on any thread, and the sequences
// a whole run is expected to give.

#include "package/installation_report.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

namespace testsupport
{

struct RecordedEvent
{
    package::InstallerEvent event;
    std::uint32_t done = 0;
    std::uint32_t total = 0;

    bool operator==(const RecordedEvent& other) const
    {
        return event == other.event && done == other.done && total == other.total;
    }
};
std::ostream& operator<<(std::ostream& out, const RecordedEvent& recorded);

// PackageDamaged, CopyFailed and InstallComplete: nothing follows them.
bool isFinal(package::InstallerEvent event);

RecordedEvent started(package::InstallerEvent event);
RecordedEvent progress(package::InstallerEvent event, std::uint32_t done, std::uint32_t total);

// ExtractionStarted, then `written` progress events (1 to written, of total).
std::vector<RecordedEvent> extractionSequence(std::uint32_t written, std::uint32_t total);
// CopyStarted, then `copied` progress events (1 to copied, of total), then `last`.
std::vector<RecordedEvent> copySequence(std::uint32_t copied, std::uint32_t total, package::InstallerEvent last);
// A whole successful installation of `entries` entries, `topLevel` of them
// at the package's top level (the placement switches those in one by one).
std::vector<RecordedEvent> installationSequence(std::uint32_t entries, std::uint32_t topLevel);

// Whether `delivered` is what the message thread may receive of `posted`
// once progress is delivered as its newest figure: every event that is not
// progress, in order; of each run of progress between two of them some
// figures, in order, always ending with the run's last.
testing::AssertionResult deliveredAsNewest(const std::vector<RecordedEvent>& delivered,
                                           const std::vector<RecordedEvent>& posted);

// An installation report that records each call, from any thread.
class EventRecorder final : public package::InstallationReport
{
public:
    void extractionStarted() override { record(package::InstallerEvent::ExtractionStarted); }
    void extractionProgress(std::uint32_t done, std::uint32_t total) override
    {
        record(package::InstallerEvent::ExtractionProgress, done, total);
    }
    void packageDamaged() override { record(package::InstallerEvent::PackageDamaged); }
    void copyStarted() override { record(package::InstallerEvent::CopyStarted); }
    void copyProgress(std::uint32_t done, std::uint32_t total) override
    {
        record(package::InstallerEvent::CopyProgress, done, total);
    }
    void copyFailed() override { record(package::InstallerEvent::CopyFailed); }
    void installComplete() override { record(package::InstallerEvent::InstallComplete); }

    // Waits until a final event has been recorded (or a bound only a hang
    // reaches); the events recorded by then.
    std::vector<RecordedEvent> untilFinal();
    // Waits until `count` events have been recorded (or that bound).
    std::vector<RecordedEvent> untilCount(size_t count);
    // What was recorded so far: with the reporting threads ended, all of it.
    std::vector<RecordedEvent> events() const;

private:
    void record(package::InstallerEvent event, std::uint32_t done = 0, std::uint32_t total = 0);
    template <typename Done>
    std::vector<RecordedEvent> waitUntil(Done done);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<RecordedEvent> recorded;
};

}  // namespace testsupport
