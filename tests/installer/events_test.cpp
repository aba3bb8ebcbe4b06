// The seven events as the worker posts them: delivered on the message thread
// in posting order, and never once JUCE's quit has been posted; a thread that
// ends early reported as the failure of the stage it ended in.
#include "installer/installer_events.h"
#include "tests/support/delivered_events.h"
#include "tool/twthread.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace
{

using namespace testsupport;

class InstallerEvents : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(InstallerEvents, ArriveOnTheMessageThreadInPostingOrder)
{
    constexpr std::uint32_t entries = 200;
    std::vector<RecordedEvent> expected = {started(InstallerEvent::ExtractionStarted)};
    for (std::uint32_t i = 0; i < entries; ++i)
        expected.push_back(progress(InstallerEvent::ExtractionProgress, i, entries));
    expected.push_back(started(InstallerEvent::PackageDamaged));
    expected.push_back(started(InstallerEvent::CopyStarted));
    for (std::uint32_t k = 1; k <= entries; ++k)
        expected.push_back(progress(InstallerEvent::CopyProgress, k, entries));
    expected.push_back(started(InstallerEvent::CopyFailed));
    expected.push_back(started(InstallerEvent::InstallComplete));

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

} // namespace
