#include "tests/support/scoped_fake.h"
#include "tests/support/waiting.h"
#include "tool/twlock.h"
#include "platform/win32_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using tool::TwLock;
using tool::TwLockGuard;

TEST(TwLock, OwnerMayLockAgainAndOnlyTheLastUnlockReleases)
{
    TwLock lock;
    lock.lock();
    lock.lock();
    lock.unlock();

    // Another thread's way into a TwLock, seen at the table: it tries first,
    // and waits for real only when the section is taken.
    std::atomic<bool> foundTaken{false};
    const testsupport::ScopedFake<&platform::Win32Api::EnterCriticalSection> tryThenEnter(
        [&](LPCRITICAL_SECTION section) {
            if (::TryEnterCriticalSection(section))
                return;
            foundTaken = true;
            ::EnterCriticalSection(section);
        });
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        TwLockGuard guard(lock);
        acquired = true;
    });
    // Still held once: the other thread's attempt finds it taken.
    ASSERT_TRUE(testsupport::eventually([&] { return foundTaken.load() || acquired.load(); }));
    EXPECT_TRUE(foundTaken.load());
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
