#pragma once
// The page's thin progress line: a track picture with the left share of a
// gradient picture over it, cropped rather than squeezed, so the line's right
// end lightens as the value grows. Draws nothing else. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class XSlider : public juce::Slider
{
public:
    XSlider();
    ~XSlider() override;

    void paint(juce::Graphics& g) override;
    // A progress indicator for screen readers, its value in percent.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::Image fillImage;
    juce::Image trackImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XSlider)
};
