#pragma once
// Runs posted tasks on the thread that owns the loop, interleaved with that
// thread's window messages. The owning thread constructs, runs and destroys the
// loop; any thread may post or quit. Tasks run one at a time in posting order;
// a batch's tasks are destroyed together when the batch ends, and tasks still
// queued when the loop is destroyed are destroyed unrun.

#include "platform/unique_resource.h"
#include "tool/twlock.h"
#include "tool/twtask.h"

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace tool
{

class TwMessageLoop
{
public:
    TwMessageLoop();
    virtual ~TwMessageLoop();

    // The calling thread's loop, or null.
    static TwMessageLoop* current();

    // Never refuses a task; one posted after quit() is kept until destruction.
    void post(std::unique_ptr<TwTask> task);
    void postFunction(const std::function<void()>& function);

    // Returns the code given to quit() or carried by WM_QUIT. A WM_QUIT is
    // posted again so that an enclosing loop of the thread sees it too.
    // An exception thrown by a task leaves run().
    int run();
    void quit(int code);

    TwMessageLoop(const TwMessageLoop&) = delete;
    TwMessageLoop& operator=(const TwMessageLoop&) = delete;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void pumpMessages();
    void processTasks();
    void rethrowTaskFailure();

    std::atomic<bool> running{false};
    std::atomic<bool> pending{false};
    std::atomic<int> exitCode{0};
    TwLock queueLock;
    std::deque<std::shared_ptr<TwTask>> queue;
    std::exception_ptr taskFailure;
    platform::UniqueWindow window;
};

}  // namespace tool
