#pragma once
// The installer's single page, the content of the main window. It holds no
// installation logic: its buttons ask what drives it (PageActions), which
// also switches its views. A view is whatever the last
// view operation left; each operation changes only its own children.
// Message thread only.

#include "ui/page.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class PageActions;
class XSlider;

// The children's component ids, set by buildPage.
namespace pageChild
{
inline constexpr char title[] = "title";
inline constexpr char status[] = "status";
inline constexpr char directory[] = "directory";
inline constexpr char progress[] = "progress";
inline constexpr char message[] = "message";
inline constexpr char agreementText[] = "agreementText";
inline constexpr char agreementLink[] = "agreementLink";
inline constexpr char install[] = "install";
inline constexpr char exit[] = "exit";
inline constexpr char launch[] = "launch";
inline constexpr char installed[] = "installed";
}  // namespace pageChild

class MainContentComponent : public ui::Page, public juce::Button::Listener, public juce::FilenameComponentListener
{
public:
    // Empty until buildPage; the window gives it its size.
    explicit MainContentComponent(PageActions& actions);
    ~MainContentComponent() override;

    void buttonClicked(juce::Button* button) override;
    // The path is read only when install is pressed.
    void filenameComponentChanged(juce::FilenameComponent*) override {}

    // Creates every child against the page's current size, only the title and
    // the status line visible. Once, before the window is shown.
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
    void showDirectoryInvalid();
    void showDiskSpaceLow();
    // The question before an older version goes over a newer one: the
    // message line asks, and the install button, which keeps the focus,
    // confirms.
    void showDowngradeQuestion();

    // Hands the path box's text, unchecked, to the directory check of what
    // drives the page; on a refusal shows why and returns false.
    bool checkDirectory();

private:
    // The path box's editor and list are one control: the box.
    bool marksInside(const juce::Component& child) const override { return &child == directoryChooser.get(); }

    void keepTypedDirectory();
    // The system's folder picker, opened at the path box's folder; a folder
    // picked replaces the box's text.
    void browseForDirectory();
    void showProgress(const wchar_t* phase, std::uint32_t done, std::uint32_t total);
    // The message line's text, also said to screen readers.
    void showMessage(const wchar_t* message);

    PageActions& actions;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::FilenameComponent> directoryChooser;
    std::unique_ptr<XSlider> progressBar;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::Label> agreementLabel;
    std::unique_ptr<juce::HyperlinkButton> agreementLink;
    std::unique_ptr<juce::TextButton> installButton;
    std::unique_ptr<juce::TextButton> exitButton;
    std::unique_ptr<juce::TextButton> launchButton;
    std::unique_ptr<juce::Label> installedLabel;
    // The downgrade was asked about and the install button now confirms it.
    bool downgradeConfirming = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainContentComponent)
};
