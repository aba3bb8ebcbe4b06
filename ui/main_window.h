#pragma once
// The only top-level window of the installer, and of the uninstaller: dark,
// fixed size, a self-drawn title bar with a single close button, and one
// page. Closing (the button, Alt+F4, the taskbar) ends the program only
// while that button is enabled. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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

    // The installer's page, which asks `actions`, as the close button does.
    MainWindow(const std::wstring& title, PageActions& actions);
    // Another page; the close button calls `close`.
    MainWindow(const std::wstring& title, std::unique_ptr<juce::Component> page, std::function<void()> close);
    ~MainWindow() override;

    // The installer's page; null for another.
    MainContentComponent* getContent() const;
    juce::Component* getPage() const { return page; }

    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;
    // Escape does what the close button does.
    bool keyPressed(const juce::KeyPress& key) override;

private:
    // JUCE hands queued repaints to Windows only on a display's vertical
    // blank; where none is reported (Wine), the window would never repaint.
    void timerCallback() override;

    std::function<void()> onClose;
    juce::Component* page = nullptr;  // owned through setContentOwned
    std::unique_ptr<XLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
