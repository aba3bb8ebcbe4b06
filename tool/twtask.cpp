#include "tool/twtask.h"

#include <utility>

namespace tool
{

AsyncFunctionTask::AsyncFunctionTask(std::function<void()> function) : function(std::move(function)) {}

void AsyncFunctionTask::run()
{
    function();
}

}  // namespace tool
