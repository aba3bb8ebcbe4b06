#pragma once
// The installer's single page, the content of the main window.

#include <juce_gui_basics/juce_gui_basics.h>

class MainContentComponent : public juce::Component
{
public:
    MainContentComponent() = default;

    // Children keep the bounds the page gave them when it was built.
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainContentComponent)
};
