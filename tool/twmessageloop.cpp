#include "tool/twmessageloop.h"

#include "platform/win32_api.h"

#include <utility>

namespace tool
{

namespace
{

constexpr UINT wakeMessage = WM_APP + 1;
constexpr UINT taskMessage = WM_APP + 2;

DWORD currentLoopSlot()
{
    static const platform::UniqueTlsIndex slot(platform::win32().TlsAlloc());
    return slot.get();
}

}  // namespace

TwMessageLoop::TwMessageLoop()
{
    auto& api = platform::win32();
    api.TlsSetValue(currentLoopSlot(), this);
    window.reset(api.CreateWindowExW(0, L"STATIC", L"TwVxMsgLoopWindow", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     nullptr, nullptr));
    api.SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    api.SetWindowLongPtrW(window.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TwMessageLoop::windowProcedure));
}

TwMessageLoop::~TwMessageLoop()
{
    window.reset();
    platform::win32().TlsSetValue(currentLoopSlot(), nullptr);
}

TwMessageLoop* TwMessageLoop::current()
{
    return static_cast<TwMessageLoop*>(platform::win32().TlsGetValue(currentLoopSlot()));
}

void TwMessageLoop::post(std::unique_ptr<TwTask> task)
{
    TwLockGuard guard(queueLock);
    queue.push_back(std::move(task));
    pending.exchange(true);
    platform::win32().PostMessageW(window.get(), taskMessage, 0, 0);
}

void TwMessageLoop::postFunction(const std::function<void()>& function)
{
    post(std::make_unique<AsyncFunctionTask>(function));
}

int TwMessageLoop::run()
{
    running.exchange(true);
    while (running.load())
    {
        pumpMessages();
        if (running.load())
            processTasks();
        // Returns at once for messages already queued, so a post between the
        // checks above and this wait is not lost.
        if (running.load() && !pending.load())
            platform::win32().MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    running.exchange(false);
    return exitCode.load();
}

void TwMessageLoop::quit(int code)
{
    running.exchange(false);
    exitCode.store(code);
    platform::win32().PostMessageW(window.get(), wakeMessage, 0, 0);
}

void TwMessageLoop::pumpMessages()
{
    auto& api = platform::win32();
    MSG message;
    while (api.PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_QUIT)
        {
            const int code = static_cast<int>(message.wParam);
            running.exchange(false);
            exitCode.store(code);
            api.PostMessageW(window.get(), wakeMessage, 0, 0);
            api.PostQuitMessage(code);
            return;
        }
        api.TranslateMessage(&message);
        api.DispatchMessageW(&message);
        rethrowTaskFailure();
    }
}

void TwMessageLoop::processTasks()
{
    std::deque<std::shared_ptr<TwTask>> batch;
    {
        TwLockGuard guard(queueLock);
        if (queue.empty())
            return;
        batch.swap(queue);
        pending.exchange(false);
    }
    for (const auto& task : batch)
    {
        if (!running.load())
            break;
        task->run();
    }
}

void TwMessageLoop::rethrowTaskFailure()
{
    if (taskFailure)
        std::rethrow_exception(std::exchange(taskFailure, nullptr));
}

LRESULT CALLBACK TwMessageLoop::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& api = platform::win32();
    auto* loop = reinterpret_cast<TwMessageLoop*>(api.GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == taskMessage && loop != nullptr)
    {
        // A C++ exception must not unwind through the system's dispatch frames;
        // it is carried past them and rethrown once DispatchMessageW returns.
        try
        {
            loop->processTasks();
        }
        catch (...)
        {
            loop->taskFailure = std::current_exception();
        }
    }
    return api.DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace tool
