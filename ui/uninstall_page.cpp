#include "ui/uninstall_page.h"

#include "ui/announcer.h"
#include "ui/ui_text.h"
#include "ui/uninstall_page_actions.h"
#include "ui/xslider.h"

#include <utility>

namespace
{

using ui::announce;
using ui::text;

}  // namespace

UninstallPage::UninstallPage(UninstallPageActions& actions, std::wstring title)
    : actions(actions), title(std::move(title))
{
}

UninstallPage::~UninstallPage() = default;

// The installer page's places: the same lines, the bar where its path box
// is, the main button on the right and the other one beside it.
void UninstallPage::buildPage()
{
    const juce::Font font = ui::pageFont();
    takeLook();

    titleLabel = ui::makeLabel(font, colours.light, juce::Justification::centredLeft);
    addChildComponent(*titleLabel);
    titleLabel->setText(text(title), juce::dontSendNotification);
    titleLabel->setBounds(30, 66, 120, 16);

    statusLabel = ui::makeLabel(font, colours.dim, juce::Justification::centredLeft);
    addChildComponent(*statusLabel);
    statusLabel->setBounds(30, 114, 300, 12);

    progressBar = std::make_unique<XSlider>();
    addChildComponent(*progressBar);
    progressBar->setRange(0.0, 1.0, 0.01);
    progressBar->setSliderStyle(juce::Slider::LinearBar);
    progressBar->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    progressBar->setEnabled(false);
    progressBar->setBounds(30, 134, getWidth() - 60, 20);

    messageLabel = ui::makeLabel(font, colours.dim, juce::Justification::centredLeft);
    addChildComponent(*messageLabel);
    messageLabel->setBounds(30, 168, 368, 12);

    uninstallButton = ui::makeButton(L"卸载", colours.blue, colours.blueText);
    cancelButton = ui::makeButton(L"取消", colours.grey, colours.dim);
    doneButton = ui::makeButton(L"完成", colours.blue, colours.blueText);
    exitButton = ui::makeButton(L"退出", colours.grey, colours.dim);
    const std::pair<juce::TextButton*, int> buttons[]
        = {{uninstallButton.get(), 322}, {cancelButton.get(), 230}, {doneButton.get(), 322}, {exitButton.get(), 230}};
    for (const auto& [button, x] : buttons)
    {
        addChildComponent(*button);
        button->setBounds(x, 248, 76, 36);
        // Reading order: the left button, then the right one.
        button->setExplicitFocusOrder(x == 230 ? 1 : 2);
        button->addListener(this);
    }

    const std::pair<juce::Component*, const char*> ids[] = {
        {titleLabel.get(), uninstallPageChild::title},          {statusLabel.get(), uninstallPageChild::status},
        {progressBar.get(), uninstallPageChild::progress},      {messageLabel.get(), uninstallPageChild::message},
        {uninstallButton.get(), uninstallPageChild::uninstall}, {cancelButton.get(), uninstallPageChild::cancel},
        {doneButton.get(), uninstallPageChild::done},           {exitButton.get(), uninstallPageChild::exit},
    };
    for (const auto& [child, id] : ids)
        child->setComponentID(id);

    titleLabel->setVisible(true);
    statusLabel->setVisible(true);
}

void UninstallPage::showConfirmView()
{
    statusLabel->setText(text(L"确定要卸载吗？"), juce::dontSendNotification);
    messageLabel->setText(text(L"将删除程序、快捷方式和注册表记录。"), juce::dontSendNotification);
    messageLabel->setVisible(true);
    uninstallButton->setVisible(true);
    cancelButton->setVisible(true);
    focusMainButton(*uninstallButton);
    announce(statusLabel->getText() + " " + messageLabel->getText());
}

void UninstallPage::showRemovingView()
{
    messageLabel->setVisible(false);
    uninstallButton->setVisible(false);
    cancelButton->setVisible(false);
    progressBar->setVisible(true);
    showProgress(0, 0);
    announce(statusLabel->getText());
}

void UninstallPage::showProgress(std::uint32_t done, std::uint32_t total)
{
    const std::uint64_t percent = total == 0 ? 0 : std::uint64_t{done} * 100 / total;
    std::wstring status = L"正在卸载";
    if (percent != 0)
        status += L"（" + std::to_wstring(percent) + L"%）";
    statusLabel->setText(text(status), juce::dontSendNotification);
    progressBar->setValue(total == 0 ? 0.0 : static_cast<double>(done) / total, juce::sendNotificationAsync);
}

void UninstallPage::showDoneView(bool keptSome)
{
    progressBar->setVisible(false);
    statusLabel->setText(text(L"卸载完成！"), juce::dontSendNotification);
    doneButton->setVisible(true);
    focusMainButton(*doneButton);
    announce(statusLabel->getText());
    if (keptSome)
        showMessage(L"已保留您修改或添加的文件。");
}

void UninstallPage::showRemovalFailed()
{
    showErrorView(L"部分文件未能删除，请重启后再卸载。");
}

void UninstallPage::showNoInstallation()
{
    showErrorView(L"此目录中没有安装记录。");
}

void UninstallPage::showRecordUnreadable()
{
    showErrorView(L"安装记录已损坏，无法卸载。");
}

void UninstallPage::showDirectoryRefused()
{
    showErrorView(L"安装目录不安全，无法卸载。");
}

void UninstallPage::showErrorView(const wchar_t* message)
{
    progressBar->setVisible(false);
    uninstallButton->setVisible(false);
    cancelButton->setVisible(false);
    statusLabel->setText(text(L"发生错误了！"), juce::dontSendNotification);
    exitButton->setVisible(true);
    focusMainButton(*exitButton);
    announce(statusLabel->getText());
    showMessage(message);
}

void UninstallPage::showMessage(const wchar_t* message)
{
    messageLabel->setText(text(message), juce::dontSendNotification);
    messageLabel->setVisible(true);
    announce(text(message));
}

void UninstallPage::buttonClicked(juce::Button* button)
{
    // Each call may end the uninstaller and delete this page: return at once.
    if (button == uninstallButton.get())
    {
        actions.beginUninstallFromPage();
        return;
    }
    actions.quitUninstaller();
}
