#include "tool/twlock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(TwLock, OwnerMayLockAgainAndOnlyTheLastUnlockReleases)
{
    TwLock lock;
    lock.lock();
    lock.lock();
    lock.unlock();

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        TwLockGuard guard(lock);
        acquired = true;
    });
    // Still held once: the other thread must not get in meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired.load());

    lock.unlock();
    EXPECT_TRUE(testsupport::eventually([&] { return acquired.load(); }));
    other.join();
}

TEST(TwLock, GuardKeepsThreadsOutOfEachOthersSection)
{
    TwLock lock;
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    constexpr int threadCount = 4;
    constexpr int rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i)
            {
                TwLockGuard guard(lock);
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                ++counter;
                inside.fetch_sub(1);
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, threadCount * rounds);
}
