/*
 * Paints the page's ground and logo and draws the keyboard focus mark around the control that has
 * the focus. A key press turns the mark on and a mouse press turns it off, through the listeners
 * the constructor registers; a change of focus repaints the page, and paintOverChildren then asks
 * focusMarkTarget where the mark goes. The free functions at the end make labels and buttons in
 * the page's look.
 */
#include "ui/page.h"

#include "resources/resource_ids.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"
#include "ui/xlookandfeel.h"

#include <utility>

namespace ui
{

Page::Page()
{
    // Tab moves through this page's controls only, in their explicit order.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    addKeyListener(this);
    // True asks for presses on the children as well, so clicking a button also hides the mark.
    addMouseListener(this, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

Page::~Page()
{
    // The desktop outlives the page and would keep calling it.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    removeMouseListener(this);
    removeKeyListener(this);
}

void Page::paint(juce::Graphics& g)
{
    g.fillAll(colours.page);
    g.drawImageAt(logo, 30, 2);
}

void Page::paintOverChildren(juce::Graphics& g)
{
    juce::Component* target = focusMarkTarget();
    if (target == nullptr)
        return;
    if (auto* look = dynamic_cast<XLookAndFeel*>(&getLookAndFeel()))
        look->drawFocusMark(g, getLocalArea(target->getParentComponent(), target->getBounds()));
}

juce::Component* Page::focusMarkTarget() const
{
    juce::Component* focused = getCurrentlyFocusedComponent();
    if (!focusMarkShown || focused == nullptr || !isParentOf(focused) || !focused->isShowing())
        return nullptr;
    // Climbs from the focused part to the whole control. An editor inside the path box ends at the
    // box, because the installer page's marksInside accepts the chooser around it; isParentOf
    // above guarantees that the climb meets the page.
    while (focused->getParentComponent() != this && !marksInside(*focused->getParentComponent()))
        focused = focused->getParentComponent();
    return focused;
}

bool Page::marksInside(const juce::Component&) const
{
    return false;
}

void Page::mouseDown(const juce::MouseEvent&)
{
    if (std::exchange(focusMarkShown, false))
        repaint();
}

bool Page::keyPressed(const juce::KeyPress&, juce::Component*)
{
    if (!std::exchange(focusMarkShown, true))
        repaint();
    // Only watches: true would use the key up before MainWindow sees Escape.
    return false;
}

void Page::globalFocusChanged(juce::Component*)
{
    repaint();
}

void Page::takeLook()
{
    logo = loadPngResource(PLOVIX_LOGO_ID);
    colours = currentPalette();
}

void Page::focusMainButton(juce::Button& button)
{
    if (button.isShowing())
        button.grabKeyboardFocus();
}

std::unique_ptr<juce::Label> makeLabel(const juce::Font& font, juce::Colour colour, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>(juce::String(), juce::String());
    label->setFont(font);
    label->setColour(juce::Label::textColourId, colour);
    label->setColour(juce::Label::backgroundColourId, transparent);
    label->setJustificationType(justification);
    label->setEditable(false);
    return label;
}

std::unique_ptr<juce::TextButton> makeButton(const wchar_t* caption, juce::Colour colour, juce::Colour textColour)
{
    auto button = std::make_unique<juce::TextButton>(juce::String());
    button->setButtonText(text(caption));
    // Both toggle states get the same colours.
    button->setColour(juce::TextButton::buttonColourId, colour);
    button->setColour(juce::TextButton::buttonOnColourId, colour);
    button->setColour(juce::TextButton::textColourOnId, textColour);
    button->setColour(juce::TextButton::textColourOffId, textColour);
    return button;
}

juce::Font pageFont()
{
    return juce::Font("Microsoft YaHei UI", 16.0f, juce::Font::plain);
}

}  // namespace ui
