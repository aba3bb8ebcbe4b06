#pragma once
// The installer's flat, dark look, installed by the main window for itself
// and everything in it: buttons with slightly rounded corners and no outline
// (brighter while hovered), labels that are never dimmed, boxes without
// outlines, an empty title bar with the image close button. Whatever is not
// overridden here keeps LookAndFeel_V3's look. Message thread only.

#include "ui/colours.h"

#include <juce_gui_basics/juce_gui_basics.h>

class XLookAndFeel : public juce::LookAndFeel_V3
{
public:
    XLookAndFeel();
    ~XLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                        bool isButtonDown) override;

    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox& box) override;

    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;

    // The mark around the control that has the keyboard focus, drawn on the
    // page around `area` (the control's bounds).
    void drawFocusMark(juce::Graphics& g, juce::Rectangle<int> area);

    juce::Button* createFilenameComponentBrowseButton(const juce::String& text) override;
    void layoutFilenameComponent(juce::FilenameComponent& chooser, juce::ComboBox* box,
                                 juce::Button* browseButton) override;

private:
    ui::Palette colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XLookAndFeel)
};
