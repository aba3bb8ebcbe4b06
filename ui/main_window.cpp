#include "ui/main_window.h"

#include "ui/colours.h"
#include "ui/main_content_component.h"
#include "ui/page_actions.h"
#include "ui/ui_text.h"
#include "ui/xlookandfeel.h"

MainWindow::MainWindow(const std::wstring& title, PageActions& actions)
    : MainWindow(title, std::make_unique<MainContentComponent>(actions), [&actions] { actions.quitInstaller(); })
{
}

MainWindow::MainWindow(const std::wstring& title, std::unique_ptr<juce::Component> ownPage, std::function<void()> close)
    : DocumentWindow(ui::text(title), ui::currentPalette().page, DocumentWindow::closeButton, true),
      onClose(std::move(close))
{
    // Screen readers name the window by its title, not by its name.
    setTitle(ui::text(title));
    setUsingNativeTitleBar(false);
    setTitleBarHeight(titleBarHeight);

    ownPage->setSize(windowWidth, windowHeight);
    page = ownPage.get();
    setContentOwned(ownPage.release(), true);

    // Centred for the size the content gave the window, then fixed: the
    // top-left corner stays where that larger window would be centred.
    centreWithSize(getWidth(), getHeight());
    setSize(windowWidth, windowHeight);

    lookAndFeel = std::make_unique<XLookAndFeel>();
    setLookAndFeel(lookAndFeel.get());
    startTimerHz(60);
}

MainWindow::~MainWindow()
{
    stopTimer();
    clearContentComponent();
    setLookAndFeel(nullptr);
}

MainContentComponent* MainWindow::getContent() const
{
    return dynamic_cast<MainContentComponent*>(page);
}

void MainWindow::timerCallback()
{
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void MainWindow::activeWindowStatusChanged()
{
    // DocumentWindow would re-enable the title-bar buttons on activation;
    // the close button must keep the state the installation gave it.
    ResizableWindow::activeWindowStatusChanged();
}

void MainWindow::closeButtonPressed()
{
    auto* close = getCloseButton();
    if (close == nullptr || !close->isEnabled())
        return;
    onClose();
}

bool MainWindow::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return DocumentWindow::keyPressed(key);
    closeButtonPressed();
    return true;
}
