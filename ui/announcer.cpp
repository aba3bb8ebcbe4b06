#include "ui/announcer.h"

namespace ui
{
namespace
{

void toScreenReaders(const juce::String& text)
{
    juce::AccessibilityHandler::postAnnouncement(text, juce::AccessibilityHandler::AnnouncementPriority::high);
}

AnnouncementSink sink = &toScreenReaders;

}  // namespace

void announce(const juce::String& text)
{
    sink(text);
}

AnnouncementSink setAnnouncementSink(AnnouncementSink replacement)
{
    return std::exchange(sink, replacement);
}

}  // namespace ui
