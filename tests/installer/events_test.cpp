// The seven events as the worker posts them: delivered on the message thread
// in posting order, and never once JUCE's quit has been posted; a thread that
// ends early reported as the failure of the stage it ended in.
#include "installer/installer_events.h"
#include "platform/win32_api.h"
#include "tests/support/delivered_events.h"
#include "tests/support/scoped_fake.h"
#include "tool/twthread.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

using installer::postCopyFailed;
using installer::postCopyProgress;
using installer::postCopyStarted;
using installer::PostedReport;
using installer::postExtractionProgress;
using installer::postExtractionStarted;
using installer::postInstallComplete;
using installer::postPackageDamaged;
using package::InstallerEvent;
using tool::TwThread;

namespace
{

using namespace testsupport;

class InstallerEvents : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// The worker posts faster than the message thread takes the events (here it
// takes none until the worker is done): of each progress kind one event
// arrives, with the newest figure, and the order is kept.
TEST_F(InstallerEvents, ArriveOnTheMessageThreadInPostingOrderWithTheNewestProgress)
{
    constexpr std::uint32_t entries = 200;
    const std::vector<RecordedEvent> expected = {
        started(InstallerEvent::ExtractionStarted),
        progress(InstallerEvent::ExtractionProgress, entries - 1, entries),
        started(InstallerEvent::PackageDamaged),
        started(InstallerEvent::CopyStarted),
        progress(InstallerEvent::CopyProgress, entries, entries),
        started(InstallerEvent::CopyFailed),
        started(InstallerEvent::InstallComplete),
    };

    DeliveredEvents recorder;
    TwThread worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.post([] {
        postExtractionStarted();
        for (std::uint32_t i = 0; i < entries; ++i)
            postExtractionProgress(i, entries);
        postPackageDamaged();
        postCopyStarted();
        for (std::uint32_t k = 1; k <= entries; ++k)
            postCopyProgress(k, entries);
        postCopyFailed();
        postInstallComplete();
    }));
    worker.stop();

    EXPECT_EQ(recorder.untilCount(expected.size()), expected);
    EXPECT_EQ(recorder.settle().size(), expected.size());
    EXPECT_TRUE(recorder.allOnMessageThread());
}

// The message thread keeps up: a figure that comes sooner than 100 ms after
// the last one posted waits, and goes with the next figure after that time,
// before the next event of another kind, or at once when it is the last.
TEST_F(InstallerEvents, ProgressFasterThanItCanBeSeenIsHeldBackButNeverLost)
{
    using E = InstallerEvent;
    ULONGLONG fakeTicks = 1ULL << 40;  // beyond what any earlier posting remembers
    const ScopedFake<&platform::Win32Api::GetTickCount64> clock([&] { return fakeTicks; });

    DeliveredEvents recorder;
    struct Step
    {
        ULONGLONG after;  // ms on the clock since the last step
        std::function<void()> post;
        std::vector<RecordedEvent> delivered;  // what the message thread then has
    };
    const Step steps[] = {
        {0, [] { postCopyProgress(1, 10); }, {progress(E::CopyProgress, 1, 10)}},
        {10, [] { postCopyProgress(2, 10); }, {}},
        {89, [] { postCopyProgress(3, 10); }, {}},
        {1, [] { postCopyProgress(4, 10); }, {progress(E::CopyProgress, 4, 10)}},
        {1, [] { postCopyProgress(5, 10); }, {}},
        {1, [] { postCopyStarted(); }, {progress(E::CopyProgress, 5, 10), started(E::CopyStarted)}},
        {1, [] { postCopyProgress(9, 10); }, {}},
        {1, [] { postCopyProgress(10, 10); }, {progress(E::CopyProgress, 10, 10)}},
    };
    size_t seen = 0;
    for (const Step& step : steps)
    {
        fakeTicks += step.after;
        step.post();
        const std::vector<RecordedEvent> all = recorder.settle();
        ASSERT_GE(all.size(), seen);
        EXPECT_EQ(std::vector<RecordedEvent>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()),
                  step.delivered)
            << "after " << fakeTicks - (1ULL << 40) << " ms";
        seen = all.size();
    }
}

TEST_F(InstallerEvents, AnEventPostedAfterQuitNeverRuns)
{
    DeliveredEvents recorder;
    postCopyStarted();
    juce::JUCEApplicationBase::quit();

    TwThread worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.post([] { postInstallComplete(); }));
    worker.stop();

    // Dispatching ends with JUCE's quit; what was posted before it ran.
    EXPECT_EQ(recorder.untilFinal(), std::vector<RecordedEvent>{started(InstallerEvent::CopyStarted)});
}

TEST_F(InstallerEvents, AThreadEndingEarlyIsReportedOnceAsTheFailureOfItsStage)
{
    using E = InstallerEvent;
    struct Case
    {
        const char* name;
        std::function<void(PostedReport&)> before;  // what the installation reported first
        std::vector<RecordedEvent> expected;
    };
    const Case cases[] = {
        {"during the extraction",
         [](PostedReport& report) {
             report.extractionStarted();
             report.extractionProgress(0, 2);
         },
         {started(E::ExtractionStarted), progress(E::ExtractionProgress, 0, 2), started(E::PackageDamaged)}},
        {"during the copy",
         [](PostedReport& report) {
             report.extractionStarted();
             report.copyStarted();
             report.copyProgress(1, 3);
         },
         {started(E::ExtractionStarted), started(E::CopyStarted), progress(E::CopyProgress, 1, 3),
          started(E::CopyFailed)}},
        {"after the package was found damaged",
         [](PostedReport& report) {
             report.extractionStarted();
             report.packageDamaged();
         },
         {started(E::ExtractionStarted), started(E::PackageDamaged)}},
        {"after a failed copy",
         [](PostedReport& report) {
             report.extractionStarted();
             report.copyStarted();
             report.copyFailed();
         },
         {started(E::ExtractionStarted), started(E::CopyStarted), started(E::CopyFailed)}},
        {"after the installation completed",
         [](PostedReport& report) {
             report.extractionStarted();
             report.copyStarted();
             report.installComplete();
         },
         {started(E::ExtractionStarted), started(E::CopyStarted), started(E::InstallComplete)}},
        {"in a new installation after a completed one",
         [](PostedReport& report) {
             report.installComplete();
             report.extractionStarted();
         },
         {started(E::InstallComplete), started(E::ExtractionStarted), started(E::PackageDamaged)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeliveredEvents recorder;
        PostedReport report;
        c.before(report);
        // The worker, and then a second thread of the same installation.
        report.workerEnded();
        report.workerEnded();
        EXPECT_EQ(recorder.settle(), c.expected);
    }
}

}  // namespace
