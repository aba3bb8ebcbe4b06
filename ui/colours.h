#pragma once
// The page's colours, ARGB: one place for the window, the page and the look.

#include <juce_graphics/juce_graphics.h>

namespace ui
{

inline const juce::Colour pageColour(0xFF2C313B);   // the window's and the page's ground
inline const juce::Colour boxColour(0xFF23272F);    // the path box
inline const juce::Colour lightColour(0xFFF1F2F3);  // titles, the main buttons' texts
inline const juce::Colour dimColour(0x80F1F2F3);    // the light colour at alpha 0x80: status and messages
inline const juce::Colour greyColour(0xFF3F444D);   // the exit button
inline const juce::Colour blueColour(0xFF008EE8);   // the install and launch buttons
inline const juce::Colour transparent(0x00000000);

} // namespace ui
