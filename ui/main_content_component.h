#pragma once
// The installer's single page, the content of the main window. It holds no
// installation logic: its buttons call the controller, and the controller
// and the installation events switch its views. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class MainContentComponent : public juce::Component
{
public:
    MainContentComponent() = default;

    // Children keep the bounds the page gave them when it was built.
    void resized() override {}

    void buildPage();
    void showDirectoryView();
    void showInstallingView();
    void showExtractionProgress(std::uint32_t done, std::uint32_t total);
    void showCopyProgress(std::uint32_t done, std::uint32_t total);
    void showFinishedView();
    void showSuccess();
    void showErrorView();
    void showCopyFailed();
    void showPackageDamaged();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainContentComponent)
};
