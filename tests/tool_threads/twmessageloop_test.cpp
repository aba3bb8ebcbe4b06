#include "platform/win32_api.h"
#include "tool/twmessageloop.h"
#include "tests/tool_threads/thread_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using tool::TwMessageLoop;

namespace
{

TEST(TwMessageLoopBatches, TasksPostedBeforeRunRunTogetherInPostingOrder)
{
    DestructionCounter destroyed;
    std::string order;
    int destroyedDuringBatch = -1;
    TwMessageLoop loop;
    loop.postFunction(destroyed.track([&] { order += '1'; }));
    loop.postFunction(destroyed.track([&] { order += '2'; }));
    loop.postFunction(destroyed.track([&] {
        order += '3';
        destroyedDuringBatch = destroyed.count();
        loop.quit(0);
    }));

    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(order, "123");
    // Finished tasks live until their whole batch has run.
    EXPECT_EQ(destroyedDuringBatch, 0);
    EXPECT_EQ(destroyed.count(), 3);
}

TEST(TwMessageLoopBatches, TaskPostedByATaskRunsAfterTheWholeBatch)
{
    std::string order;
    TwMessageLoop loop;
    loop.postFunction([&] {
        order += 'A';
        TwMessageLoop::current()->postFunction([&] {
            order += 'X';
            TwMessageLoop::current()->quit(0);
        });
    });
    loop.postFunction([&] { order += 'B'; });
    loop.postFunction([&] { order += 'C'; });

    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(order, "ABCX");
}

TEST(TwMessageLoopQuit, QuitEndsRunAndDropsEverythingAfterIt)
{
    DestructionCounter batch;
    DestructionCounter queued;
    DestructionCounter postedAfterRun;
    std::string order;
    auto loop = std::make_unique<TwMessageLoop>();
    loop->postFunction(batch.track([&] { order += 'A'; }));
    loop->postFunction(batch.track([&] {
        order += 'B';
        TwMessageLoop::current()->postFunction(queued.track([&] { order += 'D'; }));
        TwMessageLoop::current()->quit(3);
    }));
    loop->postFunction(batch.track([&] { order += 'C'; }));

    EXPECT_EQ(loop->run(), 3);
    EXPECT_EQ(order, "AB");
    EXPECT_EQ(batch.count(), 3) << "the quitting batch, C included, is released when it ends";

    loop->postFunction(postedAfterRun.track([&] { order += 'E'; }));
    EXPECT_EQ(postedAfterRun.count(), 0) << "accepted and kept until the loop goes";

    loop.reset();
    EXPECT_EQ(order, "AB");
    EXPECT_EQ(queued.count(), 1);
    EXPECT_EQ(postedAfterRun.count(), 1);
}

TEST(TwMessageLoopQuit, DestroyingANeverRunLoopDropsItsTasksUnrun)
{
    DestructionCounter destroyed;
    bool ran = false;
    {
        TwMessageLoop loop;
        for (int i = 0; i < 3; ++i)
            loop.postFunction(destroyed.track([&] { ran = true; }));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(destroyed.count(), 3);
}

TEST(TwMessageLoopQuit, WmQuitEndsRunWithItsCodeAndIsPostedAgain)
{
    int result = -1;
    bool quitRequeued = false;
    WPARAM requeuedCode = 0;

    // A thread of its own, so the re-posted WM_QUIT cannot reach other tests.
    std::thread owner([&] {
        auto& api = platform::win32();
        TwMessageLoop loop;
        loop.postFunction([] { platform::win32().PostQuitMessage(5); });
        result = loop.run();

        MSG message;
        while (api.PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_QUIT)
            {
                quitRequeued = true;
                requeuedCode = message.wParam;
                break;
            }
        }
    });
    owner.join();

    EXPECT_EQ(result, 5);
    EXPECT_TRUE(quitRequeued);
    EXPECT_EQ(requeuedCode, 5u);
}

TEST(TwMessageLoopFailures, ExceptionFromTaskLeavesRunAndDropsRestOfBatch)
{
    DestructionCounter destroyed;
    bool laterRan = false;
    TwMessageLoop loop;
    loop.postFunction(destroyed.track([] { throw std::runtime_error("task failed"); }));
    loop.postFunction(destroyed.track([&] { laterRan = true; }));

    EXPECT_THROW(loop.run(), std::runtime_error);
    EXPECT_FALSE(laterRan);
    EXPECT_EQ(destroyed.count(), 2);
}

TEST(TwMessageLoopCurrent, IsTheLoopOfTheCallingThreadOnlyWhileItExists)
{
    EXPECT_EQ(TwMessageLoop::current(), nullptr);
    {
        TwMessageLoop loop;
        EXPECT_EQ(TwMessageLoop::current(), &loop);

        TwMessageLoop* seenElsewhere = &loop;
        std::thread([&] { seenElsewhere = TwMessageLoop::current(); }).join();
        EXPECT_EQ(seenElsewhere, nullptr);
    }
    EXPECT_EQ(TwMessageLoop::current(), nullptr);
}

}  // namespace
