#pragma once
// Carries a callable from any thread to the JUCE message thread. Messages posted
// from one thread run there in posting order; once JUCE's quit has been posted,
// nothing more runs and the callable is destroyed at once.

#include <juce_events/juce_events.h>

#include <functional>

namespace tool
{

class FunctionCallbackMessage : public juce::CallbackMessage
{
public:
    explicit FunctionCallbackMessage(std::function<void()> function);

    // Hands a copy of the callable to JUCE, which owns the message from here on.
    // False when JUCE refused it (no message manager, or quit already posted).
    static bool postFunction(const std::function<void()>& function);

    // Throws std::bad_function_call when the callable is empty.
    void messageCallback() override;

private:
    std::function<void()> function;

    JUCE_DECLARE_NON_COPYABLE(FunctionCallbackMessage)
};

}  // namespace tool
