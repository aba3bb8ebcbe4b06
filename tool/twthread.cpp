#include "tool/twthread.h"

#include "platform/win32_api.h"
#include "tool/twmessageloop.h"

#include <utility>

namespace tool
{

TwThreadBase::TwThreadBase(std::function<void()> endedEarly) : endedEarly(std::move(endedEarly)) {}

TwThreadBase::~TwThreadBase()
{
    TwThreadBase::stop();
}

bool TwThreadBase::start()
{
    if (hasThread())
        return true;
    const auto handle = platform::win32().beginthreadex(nullptr, 0, &TwThreadBase::entry, this, 0, &threadId);
    threadHandle.reset(reinterpret_cast<HANDLE>(handle));
    return hasThread();
}

void TwThreadBase::stop()
{
    if (!hasThread())
        return;
    auto& api = platform::win32();
    if (api.WaitForSingleObject(threadHandle.get(), INFINITE) != WAIT_OBJECT_0)
        api.TerminateThread(threadHandle.get(), 0);
    threadHandle.reset();
    threadId = 0;
}

bool TwThreadBase::hasThread() const
{
    return threadHandle.isValid();
}

bool TwThreadBase::hasThreadEnded() const
{
    return platform::win32().WaitForSingleObject(threadHandle.get(), 0) == WAIT_OBJECT_0;
}

void TwThreadBase::reportEndedEarly() const
{
    if (endedEarly)
        endedEarly();
}

unsigned __stdcall TwThreadBase::entry(void* argument)
{
    // An exception that escapes the body ends this thread only; the process
    // goes on.
    auto* thread = static_cast<TwThreadBase*>(argument);
    try
    {
        thread->run();
    }
    catch (...)
    {
        thread->reportEndedEarly();
    }
    return 0;
}

// Makes the worker's loop reachable for post() and stop() for as long as it
// exists, so that also an exception ending the body withdraws it before the
// loop is destroyed.
class TwThread::LoopPublication
{
public:
    LoopPublication(TwThread& thread, TwMessageLoop& messageLoop) : thread(thread)
    {
        std::lock_guard<std::mutex> guard(thread.loopMutex);
        thread.loop = &messageLoop;
    }

    ~LoopPublication()
    {
        thread.running.exchange(false);
        std::lock_guard<std::mutex> guard(thread.loopMutex);
        thread.loop = nullptr;
    }

    LoopPublication(const LoopPublication&) = delete;
    LoopPublication& operator=(const LoopPublication&) = delete;

private:
    TwThread& thread;
};

TwThread::TwThread(std::function<void()> endedEarly) : TwThreadBase(std::move(endedEarly)) {}

TwThread::~TwThread()
{
    stop();
}

bool TwThread::start()
{
    if (!hasThread())
        stopping.store(false);
    if (!TwThreadBase::start())
        return false;
    // Spins rather than sleeps: the worker only has to build its loop.
    while (!running.load())
    {
        if (hasThreadEnded())
            return false;
    }
    return true;
}

bool TwThread::post(const std::function<void()>& function)
{
    std::lock_guard<std::mutex> guard(loopMutex);
    if (loop == nullptr || !running.load())
        return false;
    loop->postFunction(function);
    return true;
}

void TwThread::stop()
{
    if (!hasThread())
        return;
    stopping.store(true);
    {
        std::lock_guard<std::mutex> guard(loopMutex);
        if (loop != nullptr)
            loop->postFunction([] { TwMessageLoop::current()->quit(0); });
    }
    TwThreadBase::stop();
}

void TwThread::run()
{
    {
        TwMessageLoop messageLoop;
        LoopPublication publication(*this, messageLoop);
        onStart();
        running.exchange(true);
        runLoop();
        running.exchange(false);
        onStop();
    }
    // A task or a WM_QUIT ended the loop: what is still queued never runs.
    if (!stopping.load())
        reportEndedEarly();
}

int TwThread::runLoop()
{
    TwMessageLoop* current = nullptr;
    {
        std::lock_guard<std::mutex> guard(loopMutex);
        current = loop;
    }
    return current->run();
}

}  // namespace tool
