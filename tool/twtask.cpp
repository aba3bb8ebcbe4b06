#include "tool/twtask.h"

#include <utility>

AsyncFunctionTask::AsyncFunctionTask(std::function<void()> function) : function(std::move(function)) {}

void AsyncFunctionTask::run()
{
    function();
}
