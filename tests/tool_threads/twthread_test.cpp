#include "platform/win32_api.h"
#include "tests/support/scoped_fake.h"
#include "tests/support/waiting.h"
#include "tool/twmessageloop.h"
#include "tool/twthread.h"
#include "tests/tool_threads/thread_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using tool::TwMessageLoop;
using tool::TwThread;

namespace
{

using testsupport::ScopedFake;

// Threads started, counted into `threadsCreated`, each then started by the
// entry as it was.
ScopedFake<&platform::Win32Api::beginthreadex> countingBeginThread(std::atomic<int>& threadsCreated)
{
    return ScopedFake<&platform::Win32Api::beginthreadex>(
        [&threadsCreated, real = platform::win32().beginthreadex](void* security, unsigned stackSize,
                                                                  platform::BeginThreadProc proc, void* argument,
                                                                  unsigned flags, unsigned* threadId) {
            ++threadsCreated;
            return real(security, stackSize, proc, argument, flags, threadId);
        });
}

uintptr_t __cdecl failingBeginThread(void*, unsigned, platform::BeginThreadProc, void*, unsigned, unsigned*)
{
    return 0;
}

// Runs on the worker and waits there until the test opens it.
class Gate
{
public:
    std::function<void()> waitHere()
    {
        auto opened = open.get_future().share();
        return [opened] { opened.wait(); };
    }
    void release() { open.set_value(); }

private:
    std::promise<void> open;
};

TEST(TwThreadLifecycle, PostBeforeStartIsRefusedAndNeverRuns)
{
    bool ran = false;
    TwThread thread;
    EXPECT_FALSE(thread.post([&] { ran = true; }));

    ASSERT_TRUE(thread.start());
    thread.stop();
    EXPECT_FALSE(ran);
}

TEST(TwThreadLifecycle, SecondStartReusesTheRunningWorker)
{
    std::atomic<int> threadsCreated{0};
    const auto counting = countingBeginThread(threadsCreated);

    TwThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.start());
    EXPECT_EQ(threadsCreated.load(), 1);

    std::promise<std::thread::id> worker;
    ASSERT_TRUE(thread.post([&] { worker.set_value(std::this_thread::get_id()); }));
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
}

TEST(TwThreadLifecycle, StopsAndStartsAgainWithANewThread)
{
    std::atomic<int> threadsCreated{0};
    const auto counting = countingBeginThread(threadsCreated);

    int runs = 0;
    TwThread thread;
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(thread.start());
        EXPECT_TRUE(thread.post([&] { ++runs; }));
        thread.stop();
        EXPECT_FALSE(thread.post([&] { ++runs; })) << "round " << round;
    }
    EXPECT_EQ(threadsCreated.load(), 2);
    EXPECT_EQ(runs, 2);
}

TEST(TwThreadLifecycle, StopWithoutAThreadWaitsForNothing)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"never started", false},
        {"already stopped", true},
    };
    for (const auto& [name, startFirst] : cases)
    {
        SCOPED_TRACE(name);
        TwThread thread;
        if (startFirst)
        {
            ASSERT_TRUE(thread.start());
            thread.stop();
        }
        std::atomic<int> waitsForThread{0};
        const ScopedFake<&platform::Win32Api::WaitForSingleObject> countingWait([&](HANDLE, DWORD) {
            ++waitsForThread;
            return static_cast<DWORD>(WAIT_OBJECT_0);
        });

        thread.stop();
        thread.stop();
        EXPECT_EQ(waitsForThread.load(), 0);
    }
}

TEST(TwThreadPosting, CallablesRunOnTheWorkerOneAfterAnother)
{
    TwThread thread;
    ASSERT_TRUE(thread.start());

    // Each round trip finds the worker idle, so every post has to wake it.
    std::vector<std::thread::id> ranOn;
    for (int i = 0; i < 200; ++i)
    {
        std::promise<void> done;
        ASSERT_TRUE(thread.post([&] {
            ranOn.push_back(std::this_thread::get_id());
            done.set_value();
        }));
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << i;
    }
    thread.stop();

    ASSERT_EQ(ranOn.size(), 200u);
    EXPECT_NE(ranOn.front(), std::this_thread::get_id());
    for (const auto& id : ranOn)
        EXPECT_EQ(id, ranOn.front());
}

TEST(TwThreadPosting, FollowUpPostedFromTheWorkerRunsAfterItsBatch)
{
    Gate gate;
    std::string order;
    bool followUpAccepted = false;
    std::promise<void> followUpRan;
    TwThread thread;
    ASSERT_TRUE(thread.start());

    // Held at the gate so that A and B are taken as one batch.
    ASSERT_TRUE(thread.post(gate.waitHere()));
    ASSERT_TRUE(thread.post([&] {
        order += 'A';
        followUpAccepted = thread.post([&] {
            order += 'X';
            followUpRan.set_value();
        });
    }));
    ASSERT_TRUE(thread.post([&] { order += 'B'; }));
    gate.release();
    // stop() before X is queued would rightly drop it.
    EXPECT_EQ(followUpRan.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    thread.stop();

    EXPECT_TRUE(followUpAccepted);
    EXPECT_EQ(order, "ABX");
}

TEST(TwThreadStop, ReturnsOnlyAfterEveryCallablePostedBeforeItHasRun)
{
    std::string order;
    std::promise<void> firstStarted;
    TwThread thread;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.post([&] {
        firstStarted.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        order += '1';
    }));
    ASSERT_TRUE(thread.post([&] { order += '2'; }));
    ASSERT_TRUE(thread.post([&] { order += '3'; }));
    firstStarted.get_future().wait();

    thread.stop();
    EXPECT_EQ(order, "123");
}

TEST(TwThreadStop, DeletingARunningWorkerStopsItFirst)
{
    int runs = 0;
    auto thread = std::make_unique<TwThread>();
    ASSERT_TRUE(thread->start());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(thread->post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++runs;
        }));
    thread.reset();
    EXPECT_EQ(runs, 3);
}

TEST(TwThreadStop, CallablePostedAfterTheQuitIsAcceptedButNeverRuns)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"posted by the worker", true},
        {"posted by a third thread", false},
    };
    for (const auto& [name, fromWorker] : cases)
    {
        SCOPED_TRACE(name);
        std::atomic<int> tasksPosted{0};
        const ScopedFake<&platform::Win32Api::PostMessageW> countingPostMessage(
            [&, real = platform::win32().PostMessageW](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                if (message == WM_APP + 2)
                    ++tasksPosted;
                return real(window, message, wParam, lParam);
            });

        DestructionCounter destroyed;
        bool lateRan = false;
        std::atomic<bool> lateAccepted{false};
        const auto late = [&] { return destroyed.track([&] { lateRan = true; }); };

        Gate gate;
        auto thread = std::make_unique<TwThread>();
        ASSERT_TRUE(thread->start());
        const auto wait = gate.waitHere();
        ASSERT_TRUE(thread->post([&, wait] {
            wait();
            if (fromWorker)
                lateAccepted = thread->post(late());
        }));

        std::thread owner([&] { thread->stop(); });
        // The gated callable was the first task; the second is stop()'s quit.
        EXPECT_TRUE(testsupport::eventually([&] { return tasksPosted.load() >= 2; }));
        if (!fromWorker)
            std::thread([&] { lateAccepted = thread->post(late()); }).join();
        gate.release();
        owner.join();

        EXPECT_TRUE(lateAccepted.load());
        EXPECT_FALSE(lateRan);
        EXPECT_EQ(destroyed.count(), 1) << "dropped with the loop";
    }
}

class ThrowingOnStart : public TwThread
{
public:
    explicit ThrowingOnStart(std::function<void()> endedEarly = {}) : TwThread(std::move(endedEarly)) {}

protected:
    void onStart() override { throw std::runtime_error("cannot prepare"); }
};

class EndingAtOnce : public TwThread
{
protected:
    void run() override {}
};

TEST(TwThreadFailures, StartIsFalseWhenTheThreadCannotBeCreated)
{
    platform::ScopedWin32Override override;
    platform::win32().beginthreadex = &failingBeginThread;

    bool ran = false;
    TwThread thread;
    EXPECT_FALSE(thread.start());
    EXPECT_FALSE(thread.post([&] { ran = true; }));
    EXPECT_FALSE(thread.start());
    thread.stop();
    EXPECT_FALSE(ran);
}

TEST(TwThreadFailures, StartIsFalseWhenTheBodyEndsBeforeItsLoopRuns)
{
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<TwThread>()>>> cases = {
        {"onStart throws", [] { return std::make_unique<ThrowingOnStart>(); }},
        {"body returns at once", [] { return std::make_unique<EndingAtOnce>(); }},
    };
    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE(name);
        bool ran = false;
        auto thread = make();
        EXPECT_FALSE(thread->start());
        EXPECT_FALSE(thread->post([&] { ran = true; }));
        thread->stop();
        EXPECT_FALSE(ran);
    }
}

TEST(TwThreadFailures, ExceptionFromACallableEndsOnlyTheWorker)
{
    DestructionCounter destroyed;
    bool laterRan = false;
    Gate gate;
    TwThread thread;
    ASSERT_TRUE(thread.start());
    // Held at the gate so that both are accepted before the worker ends.
    ASSERT_TRUE(thread.post(gate.waitHere()));
    EXPECT_TRUE(thread.post(destroyed.track([] { throw std::runtime_error("task failed"); })));
    EXPECT_TRUE(thread.post(destroyed.track([&] { laterRan = true; })));
    gate.release();

    // The worker notices its end by itself; posting must then be refused.
    EXPECT_TRUE(testsupport::eventually([&] { return !thread.post([] {}); }));
    thread.stop();
    EXPECT_FALSE(laterRan);
    EXPECT_EQ(destroyed.count(), 2);

    // The object is usable again, with a new thread.
    std::promise<void> ran;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.post([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// What the ended-early handler saw: how often it ran, on which thread, and
// whether the worker still took work at that moment.
struct EndedEarlyRecord
{
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    bool postAccepted = true;
    std::promise<void> called;
};

TEST(TwThreadFailures, AWorkerThatEndsBeforeStopTellsItsOwnerOnceItRefusesWork)
{
    struct Case
    {
        const char* name;
        std::function<void()> task;  // posted once the worker runs; nullptr: none
        bool throwOnStart;
    };
    const Case cases[] = {
        {"a task throws", [] { throw std::runtime_error("task failed"); }, false},
        {"a task quits the loop", [] { TwMessageLoop::current()->quit(0); }, false},
        {"a WM_QUIT reaches the loop", [] { ::PostQuitMessage(0); }, false},
        {"onStart throws", nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EndedEarlyRecord record;
        std::unique_ptr<TwThread> thread;
        const auto handler = [&] {
            record.ranOn = std::this_thread::get_id();
            record.postAccepted = thread->post([] {});
            if (++record.calls == 1)
                record.called.set_value();
        };
        if (c.throwOnStart)
            thread = std::make_unique<ThrowingOnStart>(handler);
        else
            thread = std::make_unique<TwThread>(handler);

        std::thread::id workerId;
        if (c.task)
        {
            ASSERT_TRUE(thread->start());
            ASSERT_TRUE(thread->post([&workerId] { workerId = std::this_thread::get_id(); }));
            ASSERT_TRUE(thread->post(c.task));
        }
        else
            EXPECT_FALSE(thread->start());
        ASSERT_EQ(record.called.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        thread->stop();

        EXPECT_EQ(record.calls.load(), 1);
        EXPECT_NE(record.ranOn, std::this_thread::get_id()) << "not on the worker";
        if (c.task)
            EXPECT_EQ(record.ranOn, workerId);
        EXPECT_FALSE(record.postAccepted) << "the worker still took work when it told its owner";
    }
}

TEST(TwThreadFailures, StoppingAWorkerIsNotAnEarlyEnd)
{
    std::atomic<int> calls{0};
    TwThread thread([&] { ++calls; });
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(thread.post([] {}));
        thread.stop();
    }
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
