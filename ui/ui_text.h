#pragma once
// What the page, the window and the look share: the conversion of the
// program's wide texts for JUCE, and the text colours on the dark page.

#include "tool/strings.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace ui
{

// Through UTF-8, which JUCE reads the same on every platform.
inline juce::String text(const std::wstring& wide)
{
    return juce::String::fromUTF8(wideToUtf8(wide).c_str());
}

inline const juce::Colour lightColour(0xFFF1F2F3);
inline const juce::Colour dimColour(0x80F1F2F3);
inline const juce::Colour greyColour(0xFF3F444D);

} // namespace ui
