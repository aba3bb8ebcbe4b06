#pragma once
// The title bar's image button: a grey cross, blue while the mouse is over it
// (a pressed button looks hovered). JUCE never reports the mouse over a
// disabled button, so a disabled one always shows grey. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class XDocumentWindowButton : public juce::Button
{
public:
    // Only "close" gets its pictures; any other name draws nothing.
    explicit XDocumentWindowButton(const juce::String& name);
    ~XDocumentWindowButton() override;

    void paintButton(juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    juce::Image normalImage;
    juce::Image overImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XDocumentWindowButton)
};
