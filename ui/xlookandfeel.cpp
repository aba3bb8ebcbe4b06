#include "ui/xlookandfeel.h"

#include "ui/colours.h"
#include "ui/ui_text.h"
#include "ui/xdocumentwindowbutton.h"

#include <cmath>
#include <memory>

namespace
{

using ui::text;
using ui::transparent;

// The look's texts ask for Microsoft YaHei (family names match regardless of
// case), the page's own for its UI variant: two families, both on purpose.
juce::Font yaheiFont(float height)
{
    return juce::Font("Microsoft Yahei", height, juce::Font::plain);
}

// The box's text, whose editor leaves Enter and Escape to the box and the
// window around it (install, close) instead of keeping them. Screen readers
// know it and its editor by the box's title: JUCE names a label by its text,
// which here is the path.
class BoxText : public juce::Label
{
public:
    using juce::Label::Label;

    juce::String boxTitle() const
    {
        const juce::Component* box = getParentComponent();
        return box != nullptr ? box->getTitle() : juce::String();
    }

private:
    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler(BoxText& text)
            : juce::AccessibilityHandler(text, juce::AccessibilityRole::editableText,
                                         juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                                                [&text] { text.showEditor(); })),
              text(text)
        {
        }

        juce::String getTitle() const override { return text.boxTitle(); }

        // While it is edited, the editor is the one screen readers follow.
        juce::AccessibleState getCurrentState() const override
        {
            return text.isBeingEdited() ? juce::AccessibleState() : juce::AccessibilityHandler::getCurrentState();
        }

    private:
        BoxText& text;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<Handler>(*this);
    }

    juce::TextEditor* createEditorComponent() override
    {
        juce::TextEditor* editor = juce::Label::createEditorComponent();
        editor->setEscapeAndReturnKeysConsumed(false);
        editor->setTitle(boxTitle());
        return editor;
    }
};

}  // namespace

XLookAndFeel::XLookAndFeel() : colours(ui::currentPalette()) {}

XLookAndFeel::~XLookAndFeel() = default;

void XLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                        bool isMouseOverButton, bool isButtonDown)
{
    const bool hovered = isMouseOverButton && !isButtonDown;
    g.setColour(hovered ? backgroundColour.brighter(0.7f) : backgroundColour);
    g.fillRoundedRectangle(button.getLocalBounds().toFloat(), 2.0f);
}

juce::Font XLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return yaheiFont(static_cast<float>(buttonHeight) * 0.5f);
}

void XLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    const int colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour(button.findColour(colourId).withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    const int inset = static_cast<int>(button.getHeight() * 0.3);
    const auto area = button.getLocalBounds().withTrimmedTop(inset).withTrimmedBottom(inset);
    g.drawText(button.getButtonText(), area, juce::Justification::centred, false);
}

void XLookAndFeel::drawFocusMark(juce::Graphics& g, juce::Rectangle<int> area)
{
    // Outside the control, so that its own colours never hide the mark.
    g.setColour(colours.light);
    g.drawRect(area.expanded(3), 1);
}

void XLookAndFeel::drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) {}

void XLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRect(0, 0, width, height);
}

juce::Font XLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return yaheiFont(14.0f);
}

juce::Label* XLookAndFeel::createComboBoxTextBox(juce::ComboBox&)
{
    auto label = std::make_unique<BoxText>(juce::String(), juce::String());
    label->setColour(juce::Label::textColourId, colours.dim);
    label->setColour(juce::Label::backgroundColourId, transparent);
    label->setColour(juce::Label::textWhenEditingColourId, colours.light);
    label->setColour(juce::Label::backgroundWhenEditingColourId, transparent);
    label->setColour(juce::Label::outlineWhenEditingColourId, transparent);
    label->setFont(yaheiFont(14.0f));
    return label.release();  // the combo box owns it
}

void XLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    if (!label.isBeingEdited())
    {
        // Unlike JUCE's labels, a disabled one keeps its full colour.
        g.setColour(label.findColour(juce::Label::textColourId));
        g.setFont(label.getFont());
        g.drawText(label.getText(), label.getLocalBounds().reduced(1, 0), label.getJustificationType(), false);
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }

    g.drawRect(label.getLocalBounds(), 1);
}

void XLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int, int, int, int,
                                              const juce::Image*, bool)
{
}

juce::Button* XLookAndFeel::createDocumentWindowButton(int buttonType)
{
    if (buttonType != juce::DocumentWindow::closeButton)
        return LookAndFeel_V3::createDocumentWindowButton(buttonType);
    return std::make_unique<XDocumentWindowButton>("close").release();  // the window owns it
}

juce::Button* XLookAndFeel::createFilenameComponentBrowseButton(const juce::String& buttonText)
{
    auto button = std::make_unique<juce::TextButton>(buttonText, text(L"选择目录"));
    button->setColour(juce::TextButton::buttonColourId, colours.grey);
    button->setColour(juce::TextButton::buttonOnColourId, colours.grey);
    button->setColour(juce::TextButton::textColourOnId, colours.light);
    button->setColour(juce::TextButton::textColourOffId, colours.light);
    return button.release();  // the chooser owns it
}

void XLookAndFeel::layoutFilenameComponent(juce::FilenameComponent& chooser, juce::ComboBox* box,
                                           juce::Button* browseButton)
{
    if (box == nullptr || browseButton == nullptr)
        return;

    const int height = chooser.getHeight();
    browseButton->setSize(56, height);
    if (auto* textButton = dynamic_cast<juce::TextButton*>(browseButton))
    {
        const juce::Font font = getTextButtonFont(*textButton, height);
        const int textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(textButton->getButtonText())));
        textButton->setSize(textWidth + 32, height);
    }
    browseButton->setBounds(chooser.getWidth() - browseButton->getWidth(), 0, browseButton->getWidth(), height);
    box->setBounds(0, 0, browseButton->getX() - 12, height);

    box->setColour(juce::ComboBox::textColourId, colours.dim);
    box->setColour(juce::ComboBox::backgroundColourId, colours.box);
    box->setColour(juce::ComboBox::outlineColourId, juce::Colour(0xFF000000));
}
