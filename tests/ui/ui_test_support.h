#pragma once
// Shared by the user-interface tests: message dispatch with bounded waits,
// pictures of components and their pixels, and texts as JUCE gets them.

#include "tests/support/dispatch.h"
#include "ui/main_content_component.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace uitest
{

// Dispatches JUCE messages for about this long.
inline void dispatchFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

using testsupport::dispatchUntil;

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

// Counts the messages that a window's procedure has finished handling, by
// subclassing the window while the watch lives. A request to the window has
// had its whole effect once its message is handled (JUCE acts on input and
// close messages at once), so a check that nothing happened waits for this
// instead of for a time. One watch at a time, on the message thread.
class HandledMessages
{
public:
    explicit HandledMessages(HWND window) : window(window)
    {
        active = this;
        original
            = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watch)));
    }

    ~HandledMessages()
    {
        if (::IsWindow(window) && ::GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&watch))
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        active = nullptr;
    }

    HandledMessages(const HandledMessages&) = delete;
    HandledMessages& operator=(const HandledMessages&) = delete;

    // Dispatches until `message` has been handled at least `times` times
    // since the watch began; false after a bound only a hang (or input that
    // went to another window) reaches.
    bool waitFor(UINT message, int times = 1, int milliseconds = 60000)
    {
        return dispatchUntil([this, message, times] { return counts[message] >= times; }, milliseconds);
    }

private:
    static LRESULT CALLBACK watch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        HandledMessages* self = active;
        const LRESULT result = ::CallWindowProcW(self->original, hwnd, message, wParam, lParam);
        ++self->counts[message];  // also when handling it destroyed the window
        return result;
    }

    static inline HandledMessages* active = nullptr;
    HWND window;
    WNDPROC original = nullptr;
    std::map<UINT, int> counts;
};

// A real click on the component, dispatched until its window has handled
// the button's release, and with it whatever the click does.
inline bool clickAndWait(juce::Component& component)
{
    HandledMessages handled(static_cast<HWND>(component.getTopLevelComponent()->getWindowHandle()));
    clickOn(component);
    return handled.waitFor(WM_LBUTTONUP);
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

// The page's children.
enum Child
{
    titleLabel,
    statusLabel,
    directoryChooser,
    progressBar,
    messageLabel,
    agreementLabel,
    agreementLink,
    installButton,
    exitButton,
    launchButton,
    installedLabel,
    childCount
};

// Found by its component id, wherever buildPage put it among the children.
template <typename T = juce::Component>
T* child(juce::Component& page, Child which)
{
    static const char* const ids[]
        = {pageChild::title,   pageChild::status,        pageChild::directory,     pageChild::progress,
           pageChild::message, pageChild::agreementText, pageChild::agreementLink, pageChild::install,
           pageChild::exit,    pageChild::launch,        pageChild::installed};
    return dynamic_cast<T*>(page.findChildWithID(ids[which]));
}

inline juce::String labelText(juce::Component& page, Child which)
{
    return child<juce::Label>(page, which)->getText();
}

// Puts the text into the path box as if typed, without committing it.
inline void typePath(juce::Component& page, const std::wstring& path)
{
    auto* chooser = child<juce::FilenameComponent>(page, directoryChooser);
    dynamic_cast<juce::ComboBox*>(chooser->getChildComponent(0))
        ->setText(text(path.c_str()), juce::dontSendNotification);
}

}  // namespace uitest
