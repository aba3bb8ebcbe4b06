#include "tests/support/waiting.h"
#include "tool/functioncallbackmessage.h"
#include "tool/twthread.h"
#include "tests/tool_threads/thread_test_support.h"

#include <gtest/gtest.h>

#include <vector>

using tool::FunctionCallbackMessage;
using tool::TwThread;

namespace
{

// A fresh message manager per test: once its quit is posted it stays quit.
class FunctionCallbackMessageTest : public ::testing::Test
{
protected:
    // Dispatches JUCE messages on this, the message thread, until the
    // condition holds or the dispatch loop has been quit.
    bool dispatchUntil(const std::function<bool()>& condition)
    {
        auto* manager = juce::MessageManager::getInstance();
        return testsupport::eventually([&] { return condition() || !manager->runDispatchLoopUntil(5); }) && condition();
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(FunctionCallbackMessageTest, MessagesFromAWorkerRunInPostingOrderOnTheMessageThread)
{
    constexpr int messageCount = 100;
    DestructionCounter destroyed;
    std::vector<int> order;
    bool allOnMessageThread = true;

    TwThread worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.post([&] {
        for (int i = 0; i < messageCount; ++i)
            FunctionCallbackMessage::postFunction(destroyed.track([&, i] {
                order.push_back(i);
                allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            }));
    }));
    worker.stop();

    ASSERT_TRUE(dispatchUntil([&] { return destroyed.count() == messageCount; }));
    ASSERT_EQ(order.size(), static_cast<size_t>(messageCount));
    for (int i = 0; i < messageCount; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMessageThread);
}

TEST_F(FunctionCallbackMessageTest, MessagePostedAfterQuitIsDestroyedUnrun)
{
    DestructionCounter destroyed;
    bool beforeRan = false;
    bool afterRan = false;
    bool afterAccepted = true;

    EXPECT_TRUE(FunctionCallbackMessage::postFunction(destroyed.track([&] { beforeRan = true; })));
    juce::JUCEApplicationBase::quit();

    TwThread worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.post(
        [&] { afterAccepted = FunctionCallbackMessage::postFunction(destroyed.track([&] { afterRan = true; })); }));
    worker.stop();
    EXPECT_FALSE(afterAccepted);
    EXPECT_EQ(destroyed.count(), 1) << "refused at once, before any dispatch";

    // Runs until JUCE has received its quit; what was posted before it runs.
    EXPECT_FALSE(dispatchUntil([] { return false; }));
    EXPECT_TRUE(beforeRan);
    EXPECT_FALSE(afterRan);
    EXPECT_EQ(destroyed.count(), 2);
}

}  // namespace
