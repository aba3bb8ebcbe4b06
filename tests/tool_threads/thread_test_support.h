#pragma once
// Shared by the thread tests: counting destroyed callables.

#include <atomic>
#include <functional>
#include <memory>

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
