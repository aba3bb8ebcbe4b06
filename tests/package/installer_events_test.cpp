// The seven events as the worker posts them: delivered on the message thread
// in posting order, and never once JUCE's quit has been posted.
#include "tests/package/package_test_support.h"
#include "tool/twthread.h"
#include "ui/installer_events.h"

#include <gtest/gtest.h>

namespace
{

using namespace packagetest;

TEST(InstallerEvents, ArriveOnTheMessageThreadInPostingOrder)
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

    EventRecorder recorder;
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

TEST(InstallerEvents, AnEventPostedAfterQuitNeverRuns)
{
    EventRecorder recorder;
    postCopyStarted();
    juce::JUCEApplicationBase::quit();

    TwThread worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.post([] { postInstallComplete(); }));
    worker.stop();

    // Dispatching ends with JUCE's quit; what was posted before it ran.
    EXPECT_EQ(recorder.untilFinal(), std::vector<RecordedEvent>{started(InstallerEvent::CopyStarted)});
}

} // namespace
