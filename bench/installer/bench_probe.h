#pragma once
// What scripts/bench reads from a run of the installer: when each installer
// event was handled, when the message thread's timer ticked, and how long
// messages posted to the message thread waited to run. Held in memory during
// the run, so recording costs no I/O on the message thread, and written when
// the installer ends. Message thread only; one per process.

#include "installer/installer_events.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class InstallerApp;

// Posts a stamped message to the message thread every 10 ms from a thread
// of its own; each records, when it runs, how long it waited. Unlike the
// timer's ticks this does not depend on JUCE's timer thread getting a CPU.
class PostedWaitSampler
{
public:
    struct Wait
    {
        std::int64_t posted;
        std::int64_t ran;
    };

    PostedWaitSampler() = default;
    ~PostedWaitSampler();

    void start();
    // Joins the posting thread; messages already posted still run.
    void stop();

    const std::vector<Wait>& waits() const { return recorded; }

private:
    std::thread poster;
    std::atomic<bool> running{false};
    std::vector<Wait> recorded;  // message thread only

    JUCE_DECLARE_NON_COPYABLE(PostedWaitSampler)
};

class BenchProbe : private juce::Timer
{
public:
    BenchProbe();
    ~BenchProbe() override;

    // Puts the recorder in front of the page's event handler and starts
    // ticking every 10 ms. Half a second after the first final event
    // (InstallComplete, PackageDamaged, CopyFailed) was handled, the
    // installer is quit.
    void start();

    // One line per record, times in microseconds since 1970: start <t>,
    // event <name> <done> <total> <begin> <end>, tick <t>, wait <posted> <ran>, end <t>
    // into the file named by PLOVIX_BENCH_TRACE; nothing when it is unset.
    void write() const;

private:
    struct EventRecord
    {
        InstallerEvent event;
        std::uint32_t done;
        std::uint32_t total;
        std::int64_t begin;
        std::int64_t end;
    };

    static void handleAndRecord(InstallerApp* controller, InstallerEvent event, std::uint32_t done,
                                std::uint32_t total);
    void timerCallback() override;

    std::int64_t started = 0;
    std::int64_t finalHandled = 0;
    bool quitPosted = false;
    std::vector<EventRecord> events;
    std::vector<std::int64_t> ticks;
    PostedWaitSampler postedWaits;

    JUCE_DECLARE_NON_COPYABLE(BenchProbe)
};
