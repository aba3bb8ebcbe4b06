#pragma once
// The executable's embedded pictures (resource type "PNG"). Loaded once by
// their owners, never per paint.

#include <juce_graphics/juce_graphics.h>

// The decoded picture with this id, or an empty image when the resource is
// missing or cannot be decoded.
juce::Image loadPngResource(int id);
