#include "ui/main_content_component.h"

#include "steps/install_directory.h"
#include "steps/shared_state.h"
#include "tool/launch.h"
#include "tool/strings.h"
#include "ui/announcer.h"
#include "ui/colours.h"
#include "ui/folder_picker.h"
#include "ui/page_actions.h"
#include "ui/privacy_page_url.h"
#include "ui/ui_text.h"
#include "ui/xslider.h"

#include <functional>
#include <string>
#include <utility>

using steps::installDirectoryAccepted;
using steps::installDirectoryInvalid;
using steps::installDirectoryLowOnSpace;
using steps::productTitle;
using tool::openAddressAsDesktopUser;
using tool::utf8ToWide;

namespace
{

using ui::announce;
using ui::makeButton;
using ui::makeLabel;
using ui::text;

// The link's look, but the page answers its click: JUCE's own answer opens
// the address inside this elevated process, where a handler the user's
// registry names would run as administrator.
class AgreementLink : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;

private:
    void clicked() override {}
};

// The path box with the page's own folder picker behind its browse button:
// JUCE's picker adds the chosen folder to the user's recent items, which
// the elevated installer would write into that user's profile.
class DirectoryBox : public juce::FilenameComponent, private juce::KeyListener
{
public:
    DirectoryBox(const juce::File& directory, std::function<void()> browse, std::function<void()> enter)
        : juce::FilenameComponent("Directory", directory, true, true, true, juce::String(), juce::String(),
                                  juce::String()),
          browse(std::move(browse)), enter(std::move(enter))
    {
        takeOverChildren();
    }

    // JUCE's component keeps Tab inside itself unless it takes the focus
    // itself; the box and the button are stops in the page's order instead.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return juce::Component::createKeyboardFocusTraverser();
    }

    // The look makes the browse button anew, and JUCE's component gives it
    // JUCE's picker each time.
    void lookAndFeelChanged() override
    {
        juce::FilenameComponent::lookAndFeelChanged();
        takeOverChildren();
    }

private:
    void takeOverChildren()
    {
        for (juce::Component* child : getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*>(child))
                button->onClick = browse;
            if (auto* box = dynamic_cast<juce::ComboBox*>(child))
                box->addKeyListener(this);
        }
    }

    // Before the box's own answer to Enter, which opens its empty list.
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        if (key != juce::KeyPress::returnKey)
            return false;
        enter();
        return true;
    }

    std::function<void()> browse;
    std::function<void()> enter;
};

}  // namespace

MainContentComponent::MainContentComponent(PageActions& actions) : actions(actions) {}

MainContentComponent::~MainContentComponent() = default;

void MainContentComponent::buildPage()
{
    const juce::Font f16 = ui::pageFont();
    takeLook();

    titleLabel = makeLabel(f16, colours.light, juce::Justification::centredLeft);
    addChildComponent(*titleLabel);
    titleLabel->setText(text(productTitle()), juce::dontSendNotification);
    titleLabel->setBounds(30, 66, 120, 16);

    statusLabel = makeLabel(f16, colours.dim, juce::Justification::centredLeft);
    addChildComponent(*statusLabel);
    statusLabel->setBounds(30, 114, 300, 12);

    const juce::File directory(text(actions.getInstallDirectory()));
    // In the path box, Enter means install.
    directoryChooser = std::make_unique<DirectoryBox>(
        directory, [this] { browseForDirectory(); },
        [this] {
            if (installButton->isShowing() && installButton->isEnabled())
                installButton->triggerClick();
        });
    addChildComponent(*directoryChooser);
    // Its box and button were made before it had a parent, in JUCE's own look.
    directoryChooser->sendLookAndFeelChange();
    directoryChooser->setBrowseButtonText(text(L"浏览"));
    directoryChooser->setBounds(30, 134, 368, 28);
    if (auto* box = dynamic_cast<juce::ComboBox*>(directoryChooser->getChildComponent(0)))
        box->setTitle(text(L"安装目录"));
    keepTypedDirectory();

    progressBar = std::make_unique<XSlider>();
    addAndMakeVisible(*progressBar);
    progressBar->setRange(0.0, 1.0, 0.01);
    progressBar->setSliderStyle(juce::Slider::LinearBar);
    progressBar->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    progressBar->setEnabled(false);
    progressBar->setBounds(30, 134, getWidth() - 60, 20);

    messageLabel = makeLabel(f16, colours.dim, juce::Justification::centredLeft);
    addChildComponent(*messageLabel);
    messageLabel->setBounds(30, 168, 300, 12);

    agreementLabel = makeLabel(f16, colours.dim, juce::Justification::centred);
    addChildComponent(*agreementLabel);
    agreementLabel->setText(text(L"请阅读"), juce::dontSendNotification);
    agreementLabel->setBounds(30, 258, 42, 12);

    agreementLink = std::make_unique<AgreementLink>(text(L"软件许可协议"), juce::URL(text(privacyPageUrl())));
    addChildComponent(*agreementLink);
    agreementLink->setFont(juce::Font("Microsoft YaHei UI", 16.0f, juce::Font::underlined), false,
                           juce::Justification::horizontallyCentred);
    agreementLink->setColour(juce::HyperlinkButton::textColourId, colours.link);
    agreementLink->setBounds(72, 258, 90, 12);

    installButton = makeButton(L"安装", colours.blue, colours.blueText);
    addChildComponent(*installButton);
    installButton->setBounds(322, 248, 76, 36);

    exitButton = makeButton(L"退出", colours.grey, colours.dim);
    addChildComponent(*exitButton);
    exitButton->setBounds(230, 248, 76, 36);

    launchButton = makeButton(L"启动", colours.blue, colours.blueText);
    addChildComponent(*launchButton);
    launchButton->setBounds(322, 248, 76, 36);

    installedLabel = makeLabel(f16, colours.dim, juce::Justification::centredLeft);
    addChildComponent(*installedLabel);
    const std::wstring installed = actions.getInstalledVersion();
    if (!installed.empty())
        installedLabel->setText(text(L"已安装版本：" + installed), juce::dontSendNotification);
    installedLabel->setBounds(30, 196, 300, 12);

    const std::pair<juce::Component*, const char*> ids[] = {
        {titleLabel.get(), pageChild::title},
        {statusLabel.get(), pageChild::status},
        {directoryChooser.get(), pageChild::directory},
        {progressBar.get(), pageChild::progress},
        {messageLabel.get(), pageChild::message},
        {agreementLabel.get(), pageChild::agreementText},
        {agreementLink.get(), pageChild::agreementLink},
        {installButton.get(), pageChild::install},
        {exitButton.get(), pageChild::exit},
        {launchButton.get(), pageChild::launch},
        {installedLabel.get(), pageChild::installed},
    };
    for (const auto& [child, id] : ids)
        child->setComponentID(id);
    // Reading order: the box and its button, the link, then the buttons
    // from the left.
    const std::pair<juce::Component*, int> focusOrder[] = {
        {directoryChooser.get(), 1}, {agreementLink.get(), 2}, {exitButton.get(), 3},
        {installButton.get(), 4},    {launchButton.get(), 4},
    };
    for (const auto& [child, order] : focusOrder)
        child->setExplicitFocusOrder(order);

    titleLabel->setVisible(true);
    statusLabel->setVisible(true);

    agreementLink->addListener(this);
    installButton->addListener(this);
    exitButton->addListener(this);
    launchButton->addListener(this);
    directoryChooser->addListener(this);
}

void MainContentComponent::showDirectoryView()
{
    statusLabel->setText(text(L"安装目录"), juce::dontSendNotification);
    titleLabel->setVisible(true);
    directoryChooser->setVisible(true);
    progressBar->setVisible(false);
    messageLabel->setVisible(true);
    agreementLabel->setVisible(true);
    agreementLink->setVisible(true);
    installButton->setVisible(true);
    exitButton->setVisible(true);
    installedLabel->setVisible(installedLabel->getText().isNotEmpty());
    focusMainButton(*installButton);
    announce(statusLabel->getText());
    if (installedLabel->isVisible())
        announce(installedLabel->getText());
}

void MainContentComponent::showInstallingView()
{
    statusLabel->setText(text(L"正在安装"), juce::dontSendNotification);
    directoryChooser->setVisible(false);
    progressBar->setVisible(true);
    messageLabel->setVisible(true);
    agreementLabel->setVisible(false);
    agreementLink->setVisible(false);
    installButton->setVisible(false);
    exitButton->setVisible(false);
    installedLabel->setVisible(false);
    announce(statusLabel->getText());
}

void MainContentComponent::showExtractionProgress(std::uint32_t done, std::uint32_t total)
{
    showProgress(L"正在解压", done, total);
}

void MainContentComponent::showCopyProgress(std::uint32_t done, std::uint32_t total)
{
    showProgress(L"正在安装", done, total);
}

void MainContentComponent::showProgress(const wchar_t* phase, std::uint32_t done, std::uint32_t total)
{
    // 64 bits: done × 100 overflows 32 bits beyond 42 million entries.
    const std::uint64_t percent = total == 0 ? 0 : std::uint64_t{done} * 100 / total;
    std::wstring status = phase;
    if (percent != 0)
        status += L"（" + std::to_wstring(percent) + L"%）";
    statusLabel->setText(text(status), juce::dontSendNotification);
    progressBar->setValue(total == 0 ? 0.0 : static_cast<double>(done) / total, juce::sendNotificationAsync);
}

void MainContentComponent::showFinishedView()
{
    statusLabel->setText(text(L"安装完成！"), juce::dontSendNotification);
    progressBar->setVisible(false);
    messageLabel->setVisible(true);
    agreementLabel->setVisible(false);
    agreementLink->setVisible(false);
    launchButton->setVisible(true);
    focusMainButton(*launchButton);
    announce(statusLabel->getText());
}

void MainContentComponent::showSuccess()
{
    statusLabel->setText(text(L"安装成功"), juce::dontSendNotification);
    announce(statusLabel->getText());
}

void MainContentComponent::showErrorView()
{
    statusLabel->setText(text(L"发生错误了！"), juce::dontSendNotification);
    messageLabel->setVisible(true);
    agreementLabel->setVisible(false);
    agreementLink->setVisible(false);
    exitButton->setVisible(true);
    launchButton->setVisible(false);
    focusMainButton(*exitButton);
    announce(statusLabel->getText());
}

void MainContentComponent::showCopyFailed()
{
    showMessage(L"复制文件失败，请重启后尝试。");
    exitButton->setVisible(true);
}

void MainContentComponent::showPackageDamaged()
{
    showMessage(L"安装包损坏，请重新下载！");
    exitButton->setVisible(true);
}

void MainContentComponent::showDirectoryInvalid()
{
    showMessage(L"安装目录非法，请重新选择！");
}

void MainContentComponent::showDiskSpaceLow()
{
    showMessage(L"安装磁盘空间不足，请重新选择！");
}

void MainContentComponent::showDowngradeQuestion()
{
    downgradeConfirming = true;
    installButton->setButtonText(text(L"继续安装"));
    showMessage(L"已安装更新的版本，确定降级安装吗？");
    focusMainButton(*installButton);
}

void MainContentComponent::showMessage(const wchar_t* message)
{
    messageLabel->setText(text(message), juce::dontSendNotification);
    announce(text(message));
}

// Once its box loses the focus, JUCE's chooser makes typed text into a folder
// under the process's current folder, where a relative path would then be
// installed. The check must judge the text as typed. Forgetting the chooser's
// file lets a folder picked afterwards replace the text whatever it is.
void MainContentComponent::keepTypedDirectory()
{
    auto* box = dynamic_cast<juce::ComboBox*>(directoryChooser->getChildComponent(0));
    if (box == nullptr)
        return;
    box->onChange = [this, box] {
        const juce::String typed = box->getText();
        directoryChooser->setCurrentFile(juce::File(), false, juce::dontSendNotification);
        box->setText(typed, juce::dontSendNotification);
    };
}

void MainContentComponent::browseForDirectory()
{
    const std::wstring shown = utf8ToWide(directoryChooser->getCurrentFileText().toRawUTF8());
    const juce::ComponentPeer* peer = getPeer();
    std::wstring chosen;
    if (pickFolder(peer != nullptr ? static_cast<HWND>(peer->getNativeHandle()) : nullptr, shown, chosen))
        directoryChooser->setCurrentFile(juce::File(text(chosen)), true);
}

bool MainContentComponent::checkDirectory()
{
    const std::wstring path = utf8ToWide(directoryChooser->getCurrentFileText().toRawUTF8());
    switch (actions.validateInstallDirectory(path))
    {
        case installDirectoryInvalid:
            showDirectoryInvalid();
            return false;
        case installDirectoryLowOnSpace:
            showDiskSpaceLow();
            return false;
        case installDirectoryAccepted:
            break;
    }
    return true;
}

void MainContentComponent::buttonClicked(juce::Button* button)
{
    // Each call may end the installer and delete this page: return at once.
    if (button == installButton.get())
    {
        // Nothing is made, not even the directory, before the answer.
        if (!downgradeConfirming && actions.installsOlderVersion())
        {
            showDowngradeQuestion();
            return;
        }
        if (checkDirectory())
            actions.beginInstallFromPage();
        return;
    }
    if (button == exitButton.get())
    {
        actions.quitInstaller();
        return;
    }
    if (button == launchButton.get())
    {
        actions.launchProduct();
        return;
    }
    if (button == agreementLink.get())
        openAddressAsDesktopUser(privacyPageUrl());
}
