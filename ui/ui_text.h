#pragma once
// The conversion of the program's wide texts for JUCE, as the page, the
// window and the look hand them over.

#include "tool/strings.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace ui
{

// Through UTF-8, which JUCE reads the same on every platform.
inline juce::String text(const std::wstring& wide)
{
    return juce::String::fromUTF8(tool::wideToUtf8(wide).c_str());
}

}  // namespace ui
