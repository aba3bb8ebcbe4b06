#pragma once
// What the installer's and the uninstaller's pages share: the page's ground
// and logo, Tab kept among its own controls, the focus mark around the
// control that has the keyboard focus once a key has been used (until the
// mouse is), and the look of its labels and buttons. Message thread only.

#include "ui/colours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ui
{

class Page : public juce::Component, private juce::KeyListener, private juce::FocusChangeListener
{
public:
    Page();
    ~Page() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    // Children keep the bounds the page gave them when it was built.
    void resized() override {}

    // The control the focus mark surrounds, or none while it is hidden.
    juce::Component* focusMarkTarget() const;

protected:
    // The logo and the palette, chosen when the page is built.
    void takeLook();
    // Gives the keyboard focus to a view's main button.
    void focusMainButton(juce::Button& button);
    // Whether the mark goes around `child`'s own children rather than it
    // (a control made of several).
    virtual bool marksInside(const juce::Component& child) const;

    Palette colours = ownPalette;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged(juce::Component* focused) override;

    juce::Image logo;
    bool focusMarkShown = false;
};

std::unique_ptr<juce::Label> makeLabel(const juce::Font& font, juce::Colour colour, juce::Justification justification);
std::unique_ptr<juce::TextButton> makeButton(const wchar_t* caption, juce::Colour colour, juce::Colour textColour);

// The font of the page's texts.
juce::Font pageFont();

}  // namespace ui
