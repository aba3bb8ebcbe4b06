#pragma once
// The library's lock interface and its recursive critical-section lock.
// A thread that holds a TwLock may lock it again; each lock() needs its unlock().

#include "platform/windows_base.h"

namespace tool
{

struct TwLockBase
{
    virtual ~TwLockBase() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class TwLock : public TwLockBase
{
public:
    TwLock();
    ~TwLock() override;

    void lock() override;
    void unlock() override;

    TwLock(const TwLock&) = delete;
    TwLock& operator=(const TwLock&) = delete;

private:
    CRITICAL_SECTION section;
};

// Holds a lock for the lifetime of a scope.
class TwLockGuard
{
public:
    explicit TwLockGuard(TwLockBase& lock) : held(lock) { held.lock(); }
    ~TwLockGuard() { held.unlock(); }

    TwLockGuard(const TwLockGuard&) = delete;
    TwLockGuard& operator=(const TwLockGuard&) = delete;

private:
    TwLockBase& held;
};

}  // namespace tool
