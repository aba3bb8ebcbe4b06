#pragma once
// The uninstaller's one page, in the installer's look: the question whether
// to uninstall, the progress of the removal, and its end, done or failed.
// Like the installer's page it holds no logic of its own: its buttons ask
// what drives it (UninstallPageActions), which also switches its views; each
// view gives its main button the focus and is announced to screen readers.
// Message thread only.

#include "ui/page.h"

#include <cstdint>
#include <memory>
#include <string>

class UninstallPageActions;
class XSlider;

// The children's component ids, set by buildPage.
namespace uninstallPageChild
{
inline constexpr char title[] = "title";
inline constexpr char status[] = "status";
inline constexpr char progress[] = "progress";
inline constexpr char message[] = "message";
inline constexpr char uninstall[] = "uninstall";
inline constexpr char cancel[] = "cancel";
inline constexpr char done[] = "done";
inline constexpr char exit[] = "exit";
}  // namespace uninstallPageChild

class UninstallPage : public ui::Page, public juce::Button::Listener
{
public:
    // Empty until buildPage; the window gives it its size.
    UninstallPage(UninstallPageActions& actions, std::wstring title);
    ~UninstallPage() override;

    void buttonClicked(juce::Button* button) override;

    // Creates every child, only the title and the status line visible.
    // Once, before the window is shown.
    void buildPage();

    // The question, with 取消 and 卸载.
    void showConfirmView();
    void showRemovingView();
    void showProgress(std::uint32_t done, std::uint32_t total);
    // 完成; `keptSome`: what the user changed or added stayed, which it says.
    void showDoneView(bool keptSome);
    // 退出, with why.
    void showRemovalFailed();
    void showNoInstallation();
    void showRecordUnreadable();
    void showDirectoryRefused();

private:
    void showErrorView(const wchar_t* message);
    void showMessage(const wchar_t* message);

    UninstallPageActions& actions;
    const std::wstring title;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<XSlider> progressBar;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButton> uninstallButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> doneButton;
    std::unique_ptr<juce::TextButton> exitButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UninstallPage)
};
