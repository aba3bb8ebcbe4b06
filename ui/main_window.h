#pragma once
// The installer's only top-level window: dark, fixed size, a self-drawn
// title bar with a single close button. Closing (the button, Alt+F4, the
// taskbar) ends the installer only while that button is enabled.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

class MainContentComponent;
class PageActions;
class XLookAndFeel;

class MainWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    static constexpr int windowWidth = 428;
    static constexpr int windowHeight = 372;
    static constexpr int titleBarHeight = 52;

    // Its page asks `actions`, as its close button does.
    MainWindow(const std::wstring& title, PageActions& actions);
    ~MainWindow() override;

    MainContentComponent* getContent() const { return content; }

    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;
    // Escape does what the close button does.
    bool keyPressed(const juce::KeyPress& key) override;

private:
    // JUCE hands queued repaints to Windows only on a display's vertical
    // blank; where none is reported (Wine), the window would never repaint.
    void timerCallback() override;

    PageActions& actions;
    MainContentComponent* content = nullptr;  // owned through setContentOwned
    std::unique_ptr<XLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
