#pragma once
// Waiting on the JUCE message thread for what a test expects: messages are
// dispatched meanwhile, and the wait ends on a positive signal, or after a
// bound that only a hang reaches.

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport
{

// Dispatches until the condition holds; false after `milliseconds`, or once
// JUCE's quit has ended dispatching.
inline bool dispatchUntil(const std::function<bool()>& condition, int milliseconds = 60000)
{
    auto* manager = juce::MessageManager::getInstance();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition())
        if (std::chrono::steady_clock::now() > giveUp || !manager->runDispatchLoopUntil(5))
            return false;
    return true;
}

// Dispatches every message posted before the call: a marker posted now has
// run. With the posting threads ended, nothing they posted can come later.
inline bool deliverPosted()
{
    // Shared: a marker that outlives a hung wait must not write to this frame.
    const auto ran = std::make_shared<bool>(false);
    return juce::MessageManager::callAsync([ran] { *ran = true; }) && dispatchUntil([ran] { return *ran; });
}

}  // namespace testsupport
