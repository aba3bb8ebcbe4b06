#include "tool/functioncallbackmessage.h"

#include <utility>

namespace tool
{

FunctionCallbackMessage::FunctionCallbackMessage(std::function<void()> function) : function(std::move(function)) {}

bool FunctionCallbackMessage::postFunction(const std::function<void()>& function)
{
    // JUCE's reference count owns the message: delivery or refusal deletes it.
    return (new FunctionCallbackMessage(function))->post();
}

void FunctionCallbackMessage::messageCallback()
{
    function();
}

}  // namespace tool
