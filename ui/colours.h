#pragma once
// The page's colours, ARGB: one place for the window, the page and the look.
// While the system's high-contrast setting is on, the system's own colours
// take their places. Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace ui
{

struct Palette
{
    juce::Colour page;      // the window's and the page's ground
    juce::Colour box;       // the path box
    juce::Colour light;     // titles, the browse button's text, the focus mark
    juce::Colour dim;       // status, messages, the exit button's text
    juce::Colour grey;      // the exit and browse buttons
    juce::Colour blue;      // the install and launch buttons
    juce::Colour blueText;  // their texts
    juce::Colour link;      // the licence link
};

// The page's own; dim is light at alpha 0x80.
inline const Palette ownPalette{
    juce::Colour(0xFF2C313B), juce::Colour(0xFF23272F), juce::Colour(0xFFF1F2F3), juce::Colour(0x80F1F2F3),
    juce::Colour(0xFF3F444D), juce::Colour(0xFF008EE8), juce::Colour(0xFFF1F2F3), juce::Colour(0xFF008EE8),
};

inline const juce::Colour transparent(0x00000000);

// The palette to paint with now: the system's window, text, button and
// highlight colours while high contrast is on, else the page's own.
Palette currentPalette();

}  // namespace ui
