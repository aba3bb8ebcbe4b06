#pragma once
// TwThreadBase wraps one operating-system thread whose body is run().
// TwThread's body is a TwMessageLoop that other threads post callables to.
// The owner calls start(), stop() and the destructor from its own thread;
// post() may be called from any thread, the worker included.
//
// A thread that ends before its work is done (an exception escaped its body,
// or a TwThread's loop was ended by anything but stop()) runs the handler it
// was made with, on itself, once everything posted to it is refused. That is
// how the owner learns that the work it handed over will never be done; any
// thread of the same work that ends early may call the same handler.

#include "platform/unique_resource.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace tool
{

class TwMessageLoop;

class TwThreadBase
{
public:
    // `endedEarly` may be empty; it must not throw.
    explicit TwThreadBase(std::function<void()> endedEarly = {});
    // Waits for the thread whatever a derived class does in stop().
    virtual ~TwThreadBase();

    // True when a thread exists, already or newly created.
    bool start();
    // Waits for the thread to end, then forgets it; nothing when there is none.
    virtual void stop();

    TwThreadBase(const TwThreadBase&) = delete;
    TwThreadBase& operator=(const TwThreadBase&) = delete;

protected:
    virtual void run() = 0;

    bool hasThread() const;
    bool hasThreadEnded() const;
    // On the thread, for a body that ends early without an exception.
    void reportEndedEarly() const;

private:
    static unsigned __stdcall entry(void* argument);

    unsigned threadId = 0;
    platform::UniqueHandle threadHandle;
    const std::function<void()> endedEarly;
};

class TwThread : public TwThreadBase
{
public:
    explicit TwThread(std::function<void()> endedEarly = {});
    ~TwThread() override;

    // Returns once the worker's loop runs, so that a post() right after it is
    // accepted. False when the thread cannot be created or ends before start()
    // sees its loop running.
    bool start();

    // True: the callable will run on the worker after everything posted before
    // it, unless stop() has already queued its quit. False: it never runs.
    // The loop keeps its own copy of the callable.
    bool post(const std::function<void()>& function);

    // Returns after every callable posted before it has run and the thread has
    // ended. No time limit.
    void stop() override;

protected:
    void run() override;
    // Hooks called on the worker around the loop.
    virtual void onStart() {}
    virtual int runLoop();
    virtual void onStop() {}

private:
    class LoopPublication;

    TwMessageLoop* loop = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};  // stop() has been asked since start()
    std::mutex loopMutex;
};

}  // namespace tool
