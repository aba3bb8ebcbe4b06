#pragma once
// Shared by the thread tests: counting destroyed callables and bounded waits.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Every copy of a tracked callable shares one token, so the count moves only
// when the last copy of that callable has been destroyed.
class DestructionCounter
{
public:
    std::function<void()> track(std::function<void()> body)
    {
        auto token = std::make_shared<Token>(destroyed);
        return [token, body] { body(); };
    }

    int count() const { return destroyed.load(); }

private:
    struct Token
    {
        explicit Token(std::atomic<int>& counter) : counter(counter) {}
        ~Token() { ++counter; }
        std::atomic<int>& counter;
    };

    std::atomic<int> destroyed{0};
};

// Polls until the condition holds; false after a bound that only a hang reaches.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}
