#pragma once
// Shared by the user-interface tests: message dispatch with bounded waits,
// pictures of components and their pixels, and texts as JUCE gets them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace uitest
{

// Dispatches JUCE messages for about this long.
inline void dispatchFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Dispatches until the condition holds; false after a bound only a hang reaches.
inline bool dispatchUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        dispatchFor(10);
    }
    return true;
}

// A real left click at a point of the screen, through the system's input
// queue: the pointer moves there first, so the target sees it arrive.
inline void clickAt(juce::Point<int> point)
{
    ::SetCursorPos(point.x, point.y);
    dispatchFor(100);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, clicks, sizeof(INPUT));
}

inline void clickOn(juce::Component& component)
{
    clickAt(component.getScreenBounds().getCentre());
}

inline juce::String text(const wchar_t* wide)
{
    return juce::String(wide);
}

// What the component paints (children included) on a transparent ground.
inline juce::Image snapshot(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

inline juce::uint32 argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

// Largest alpha in the picture: how strongly its most covered pixel is drawn.
inline int maxAlpha(const juce::Image& image)
{
    int most = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = std::max(most, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
    return most;
}

inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Largest difference of one channel (alpha included).
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

} // namespace uitest
