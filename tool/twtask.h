#pragma once
// A unit of work for a TwMessageLoop, and the task that carries a callable.

#include <functional>

namespace tool
{

struct TwTask
{
    virtual ~TwTask() = default;
    virtual void run() {}
};

class AsyncFunctionTask : public TwTask
{
public:
    explicit AsyncFunctionTask(std::function<void()> function);

    // Throws std::bad_function_call when the callable is empty.
    void run() override;

private:
    std::function<void()> function;
};

}  // namespace tool
