#pragma once
// What the page says to screen readers when its view or message changes.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

void announce(const juce::String& text);

// Where announcements go: the system's screen-reader support, or whatever a
// test puts in its place. Returns the one it replaces.
using AnnouncementSink = void (*)(const juce::String& text);
AnnouncementSink setAnnouncementSink(AnnouncementSink sink);

}  // namespace ui
