// XLookAndFeel, XSlider, XDocumentWindowButton and loadPngResource, painted
// with the real look into JUCE images and checked pixel by pixel. The images
// come from this program's own resources, embedded as in the installer.
#include "platform/win32_api.h"
#include "tests/ui/ui_test_support.h"
#include "ui/png_resource.h"
#include "ui/xdocumentwindowbutton.h"
#include "ui/xlookandfeel.h"
#include "ui/xslider.h"

#include <gtest/gtest.h>

namespace
{

using namespace uitest;

// Renders components off screen and compares single pixels, alpha values and bounds with known
// numbers. LookAndFeelTest owns one XLookAndFeel and hands out buttons that use it. XSliderTest
// prepares one slider whose value each picture changes. In both, a component needs its size and
// state before snapshot is called, since the picture holds what was set by then. The last test
// leaves painting aside and swaps entries in the Win32 table to make the image loader fail.
const juce::uint32 blue = 0xFF008EE8;
const juce::uint32 grey = 0xFF3F444D;
const juce::uint32 light = 0xFFF1F2F3;

// Components made in a test body refer to the look held here. Locals of the body are destroyed
// before the fixture, so the look outlives them; a button kept beyond the test would break that
// order.
class LookAndFeelTest : public testing::Test
{
protected:
    // A text button in the real look, as the page configures its buttons.
    std::unique_ptr<juce::TextButton> button(juce::uint32 colour, const wchar_t* caption = L"")
    {
        auto b = std::make_unique<juce::TextButton>();
        b->setLookAndFeel(&lookAndFeel);
        b->setButtonText(text(caption));
        b->setColour(juce::TextButton::buttonColourId, juce::Colour(colour));
        // Both toggle states get the same colour, and likewise the text below, so a test does not
        // depend on which of the two JUCE picks.
        b->setColour(juce::TextButton::buttonOnColourId, juce::Colour(colour));
        b->setColour(juce::TextButton::textColourOnId, juce::Colour(light));
        b->setColour(juce::TextButton::textColourOffId, juce::Colour(light));
        // The size of the page's own buttons. Its centre, (38, 18), and its last pixels, x = 75
        // and y = 35, are the points the background test samples.
        b->setSize(76, 36);
        return b;
    }

    XLookAndFeel lookAndFeel;
};

// The pressed state expects the normal colour, so brightening tied to "not normal" instead of to
// hovering would fail the buttonDown rows.
TEST_F(LookAndFeelTest, ButtonBackgroundIsFlatAndBrighterOnlyWhileHovered)
{
    struct Case
    {
        juce::uint32 colour;
        juce::Button::ButtonState state;
        juce::uint32 expected;
    };
    // A hovered channel keeps 1/1.7 of its distance from 255. For blue, red 0x00 becomes 255 - 255
    // / 1.7 = 105 = 0x69 and green 0x8E becomes 255 - 113 / 1.7, cut to 188 = 0xBC.
    const Case cases[] = {
        {blue, juce::Button::buttonNormal, blue},     {blue, juce::Button::buttonOver, 0xFF69BCF1},
        {blue, juce::Button::buttonDown, blue},       {grey, juce::Button::buttonNormal, grey},
        {grey, juce::Button::buttonOver, 0xFF8E9196}, {grey, juce::Button::buttonDown, grey},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " state " << c.state);
        // No caption is passed, so no glyph can cover the centre pixel, which is compared exactly.
        auto b = button(c.colour);
        b->setState(c.state);
        const juce::Image image = snapshot(*b);
        EXPECT_EQ(argb(image, 38, 18), c.expected);
        // Filled edge to edge in the same colour, no outline; only the
        // 2-pixel corners are rounded off.
        for (const auto& p : {juce::Point<int>(0, 18), {75, 18}, {38, 0}, {38, 35}, {2, 2}, {73, 33}})
            EXPECT_LE(colourDistance(image.getPixelAt(p.x, p.y), juce::Colour(c.expected)), 3) << p.toString();
        // The rounding covers the outermost pixel only in part. A square corner would leave it at
        // alpha 255 and fail here.
        EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 200);
    }
}

TEST_F(LookAndFeelTest, DisabledButtonTextHasHalfAlphaWhileLabelsKeepTheirColour)
{
    // Transparent buttons and labels: what is left in the picture is the text.
    auto b = button(0x00000000, L"安装");
    // With a transparent background the strongest alpha in the picture belongs to a glyph's core,
    // where the text colour applies undiluted by smoothing.
    const int enabledText = maxAlpha(snapshot(*b));
    b->setEnabled(false);
    const int disabledText = maxAlpha(snapshot(*b));
    EXPECT_GE(enabledText, 250);
    // Half of 255 is 127.5; the margin of 4 takes up rounding and glyph smoothing.
    EXPECT_NEAR(disabledText, 128, 4);

    juce::Label label(juce::String(), text(L"安装目录"));
    label.setLookAndFeel(&lookAndFeel);
    label.setFont(juce::Font("Microsoft YaHei UI", 16.0f, juce::Font::plain));
    label.setColour(juce::Label::textColourId, juce::Colour(light));
    label.setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    label.setSize(300, 16);
    const juce::Image enabled = snapshot(label);
    label.setEnabled(false);
    const juce::Image disabled = snapshot(label);
    EXPECT_GE(maxAlpha(enabled), 250);
    // JUCE's stock look fades a disabled label to half alpha. Identical pictures show that this
    // look leaves that out, unlike for the button above.
    EXPECT_TRUE(samePixels(enabled, disabled));
}

TEST_F(LookAndFeelTest, ChineseTextRendersAsDistinctGlyphs)
{
    // Without a CJK font both words come out as the same missing-glyph boxes.
    auto picture = [this](const wchar_t* words) {
        juce::Label label(juce::String(), text(words));
        label.setLookAndFeel(&lookAndFeel);
        label.setFont(juce::Font("Microsoft YaHei UI", 16.0f, juce::Font::plain));
        label.setColour(juce::Label::textColourId, juce::Colour(light));
        label.setSize(80, 20);
        return snapshot(label);
    };
    const juce::Image install = picture(L"安装");
    const juce::Image exit = picture(L"退出");
    // Both pictures must contain text before they are compared. If one were blank and the other
    // not, they would differ too, and the last check would pass for the wrong reason.
    EXPECT_GE(maxAlpha(install), 200);
    EXPECT_GE(maxAlpha(exit), 200);
    EXPECT_FALSE(samePixels(install, exit));
}

TEST_F(LookAndFeelTest, FontsAreYaheiAtHalfTheButtonHeightAnd14ForTheBox)
{
    auto b = button(blue);
    // Half the height gives fonts of 18, 14 and 10 pixels, so a fixed size fitting one button
    // would fail for the others.
    for (int height : {36, 28, 20})
    {
        const juce::Font font = lookAndFeel.getTextButtonFont(*b, height);
        // juce::String compares case, so this spelling is part of what is checked. It is not the
        // "Microsoft YaHei UI" that the labels in this file are given.
        EXPECT_EQ(font.getTypefaceName(), "Microsoft Yahei");
        EXPECT_FLOAT_EQ(font.getHeight(), height * 0.5f);
        EXPECT_EQ(font.getStyleFlags(), juce::Font::plain);
    }
    juce::ComboBox box;
    EXPECT_EQ(lookAndFeel.getComboBoxFont(box).getTypefaceName(), "Microsoft Yahei");
    EXPECT_FLOAT_EQ(lookAndFeel.getComboBoxFont(box).getHeight(), 14.0f);
}

TEST_F(LookAndFeelTest, FilenameChooserGetsATextWideBrowseButtonAfterA12PixelGap)
{
    // The three flags make the path editable, choose directories rather than files, and mark the
    // chooser as one for saving.
    juce::FilenameComponent chooser("Directory", juce::File("C:\\Program Files\\Tavrenco\\Plovix"), true, true, true,
                                    {}, {}, {});
    chooser.setLookAndFeel(&lookAndFeel);
    chooser.setBrowseButtonText(text(L"浏览"));
    chooser.setBounds(0, 0, 368, 28);

    // The children are fetched after the look and the caption are set, because JUCE makes the
    // browse button anew when either changes; an earlier pointer would dangle.
    auto* box = dynamic_cast<juce::ComboBox*>(chooser.getChildComponent(0));
    auto* browse = dynamic_cast<juce::TextButton*>(chooser.getChildComponent(1));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(browse, nullptr);

    const juce::Font font("Microsoft Yahei", 14.0f, juce::Font::plain);
    // The width is measured rather than fixed, so the test follows the font actually installed. If
    // the caption measured 28 pixels, the button would be 60 wide and start at 308, and the box
    // would end at 296.
    const int width = static_cast<int>(std::ceil(font.getStringWidthFloat(text(L"浏览")))) + 32;
    EXPECT_EQ(browse->getBounds(), juce::Rectangle<int>(368 - width, 0, width, 28));
    EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(0, 0, 368 - width - 12, 28));
    EXPECT_EQ(browse->getTooltip(), text(L"选择目录"));

    const juce::Image image = snapshot(chooser);
    // Box colour up to its very edges (no outline), the page's ground in the
    // gap, the grey button after it.
    for (const auto& p : {juce::Point<int>(0, 0),
                          {0, 14},
                          {0, 27},
                          {150, 0},
                          {150, 27},
                          {box->getRight() - 1, 0},
                          {box->getRight() - 1, 14},
                          {box->getRight() - 1, 27}})
        EXPECT_EQ(argb(image, p.x, p.y), 0xFF23272Fu) << p.toString();
    // Six pixels past the box is the middle of the 12-pixel gap. The chooser paints nothing there,
    // so the picture stays transparent and the page's ground can show through.
    EXPECT_EQ(argb(image, box->getRight() + 6, 14), 0x00000000u);
    // Three pixels in from both edges is past the 2-pixel corner rounding and still left of the
    // caption, which has 32 spare pixels around it.
    EXPECT_EQ(argb(image, browse->getX() + 3, 3), grey);
}

TEST_F(LookAndFeelTest, ComboBoxTextBoxIsDimAndLightWhileEditedWithoutOutline)
{
    juce::ComboBox box;
    // The look returns a raw pointer that a ComboBox would normally take over. No box adopts it
    // here, so the unique_ptr has to delete it.
    std::unique_ptr<juce::Label> label(lookAndFeel.createComboBoxTextBox(box));
    // Text at rest is the light colour with alpha 0x80, about half; while it is edited the same
    // colour is opaque.
    EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), 0x80F1F2F3u);
    EXPECT_EQ(label->findColour(juce::Label::backgroundColourId).getARGB(), 0x00000000u);
    EXPECT_EQ(label->findColour(juce::Label::textWhenEditingColourId).getARGB(), light);
    EXPECT_EQ(label->findColour(juce::Label::backgroundWhenEditingColourId).getARGB(), 0x00000000u);
    EXPECT_EQ(label->findColour(juce::Label::outlineWhenEditingColourId).getARGB(), 0x00000000u);
    EXPECT_EQ(label->getFont().getTypefaceName(), "Microsoft Yahei");
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.0f);
}

TEST_F(LookAndFeelTest, TitleBarIsLeftEmptyAndOnlyTheCloseButtonIsOurs)
{
    // The last argument clears the image to transparent, so any pixel the title bar drew would
    // raise the maximum alpha above 0.
    juce::Image image(juce::Image::ARGB, 426, 52, true);
    juce::Graphics g(image);
    // The final false keeps the window off the desktop; it serves just as an argument for the
    // drawing call.
    juce::DocumentWindow window("title", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    lookAndFeel.drawDocumentWindowTitleBar(window, g, 426, 52, 0, 426, nullptr, true);
    EXPECT_EQ(maxAlpha(image), 0);

    std::unique_ptr<juce::Button> close(lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    EXPECT_NE(dynamic_cast<XDocumentWindowButton*>(close.get()), nullptr);
    EXPECT_EQ(close->getName(), "close");
    std::unique_ptr<juce::Button> minimise(
        lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::minimiseButton));
    // A dynamic_cast of null gives null as well, so this holds both for a button of another class
    // and for no button at all.
    EXPECT_EQ(dynamic_cast<XDocumentWindowButton*>(minimise.get()), nullptr);
}

TEST(XDocumentWindowButtonTest, GreyCrossCentredAndBlueWhileHovered)
{
    XDocumentWindowButton close("close");
    close.setSize(46, 52);
    const juce::Image grey = snapshot(close);
    close.setState(juce::Button::buttonOver);
    const juce::Image hovered = snapshot(close);
    close.setState(juce::Button::buttonDown);
    const juce::Image pressed = snapshot(close);

    const juce::Image normalCross = loadPngResource(106);
    const juce::Image overCross = loadPngResource(107);
    // The size is settled first, because the loops below read 20 by 20 pixels and rely on the
    // offset (13, 16) computed from it.
    ASSERT_EQ(normalCross.getBounds(), juce::Rectangle<int>(0, 0, 20, 20));
    // Drawn at its natural size at (13, 16): (46 - 20) / 2 and (52 - 20) / 2.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            ASSERT_EQ(grey.getPixelAt(13 + x, 16 + y), normalCross.getPixelAt(x, y)) << x << "," << y;
            ASSERT_EQ(hovered.getPixelAt(13 + x, 16 + y), overCross.getPixelAt(x, y)) << x << "," << y;
        }
    // Pressing keeps the hover picture, so the cross does not flicker back to grey during a click.
    EXPECT_TRUE(samePixels(hovered, pressed));
    // The cross covers x 13 to 32 and y 16 to 35. These two points lie diagonally just outside its
    // first and last pixel.
    EXPECT_EQ(argb(grey, 12, 15), 0x00000000u);
    EXPECT_EQ(argb(grey, 33, 36), 0x00000000u);

    // A button of the same class under another name paints nothing, even while hovered.
    XDocumentWindowButton other("minimise");
    other.setSize(46, 52);
    other.setState(juce::Button::buttonOver);
    EXPECT_EQ(maxAlpha(snapshot(other)), 0);
}

// The slider is set up as the page configures its progress bar: range 0 to 1 in steps of 0.01, no
// text box, disabled, 366 by 20 pixels. Pixel positions in the tests depend on that size.
class XSliderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        slider.setRange(0.0, 1.0, 0.01);
        slider.setSliderStyle(juce::Slider::LinearBar);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setEnabled(false);
        slider.setSize(366, 20);
    }

    juce::Image paintedAt(double value)
    {
        // The value is set without notification, so the picture depends on the value alone and no
        // listener takes part.
        slider.setValue(value, juce::dontSendNotification);
        return snapshot(slider);
    }

    XSlider slider;
    const juce::Image gradient = loadPngResource(104);
};

TEST_F(XSliderTest, FillCoversTheValueShareWithTheLeftShareOfTheGradient)
{
    ASSERT_EQ(gradient.getBounds(), juce::Rectangle<int>(0, 0, 234, 2));
    struct Case
    {
        double value;
        int filledWidth;  // (int)(366 × value)
        int sourceWidth;  // (int)(234 × value): the share of the gradient shown
    };
    // Both widths are cut, not rounded: for 0.25, 366 × 0.25 = 91.5 gives 91 and 234 × 0.25 = 58.5
    // gives 58.
    const Case cases[] = {{0.5, 183, 117}, {1.0, 366, 234}, {0.25, 91, 58}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const juce::Image image = paintedAt(c.value);
        // Two pixels at each end of the fill are left out, as smoothing may blend them. Past the
        // fill, the faint track still shows in this row, hence a limit of 60 rather than 0.
        for (int x = 2; x < c.filledWidth - 2; ++x)
            ASSERT_GE(image.getPixelAt(x, 10).getAlpha(), 250) << x;
        for (int x = c.filledWidth + 2; x < 364; ++x)
            ASSERT_LT(image.getPixelAt(x, 10).getAlpha(), 60) << x;

        // Cropped, not squeezed: near its right end the fill shows the
        // gradient where the value cuts it, not the gradient's pale end.
        const int x = c.filledWidth - 4;
        // Maps the centre of a painted pixel back to a gradient column. For 0.5, x = 179 and 179.5
        // × 117 / 183 = 114.7, so column 114.
        const int column = static_cast<int>((x + 0.5) * c.sourceWidth / c.filledWidth);
        const juce::Colour end = image.getPixelAt(x, 10);
        EXPECT_LE(colourDistance(end, gradient.getPixelAt(column, 0)), 4) << end.toString();
        // With the whole gradient squeezed into the fill, x = 179 would show column 179.5 × 234 /
        // 183 = 229. The colour must be clearly away from that one. At 1.0 the fill rightly ends
        // near there, so the row is skipped.
        if (c.value < 1.0)
            EXPECT_GE(colourDistance(end, gradient.getPixelAt(229, 0)), 30) << end.toString();
    }
}

TEST_F(XSliderTest, OnlyATwoPixelLineAtHalfHeightAndNoFillAtZero)
{
    const juce::Image image = paintedAt(0.0);
    const juce::Image track = loadPngResource(105);
    // Rows 10 and 11 of the 20 carry the two rows of the track image. One column of it serves for
    // every x, with a small margin for scaling.
    for (int x = 2; x < 364; ++x)
    {
        ASSERT_LE(colourDistance(image.getPixelAt(x, 10), track.getPixelAt(100, 0)), 3) << x;
        ASSERT_LE(colourDistance(image.getPixelAt(x, 11), track.getPixelAt(100, 1)), 3) << x;
    }
    const juce::Image full = paintedAt(1.0);
    // The full bar is checked as well: the fill has to keep to the same two rows and may not reach
    // 9 or 12.
    for (const juce::Image* picture : {&image, &full})
        for (int y : {0, 9, 12, 19})
            for (int x = 0; x < 366; ++x)
                ASSERT_EQ(picture->getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}

// Replaces LoadResource and answers null, which is how Windows reports that a resource could not
// be loaded.
HGLOBAL WINAPI notLoaded(HMODULE, HRSRC)
{
    return nullptr;
}

LPVOID WINAPI tinyData(HGLOBAL)
{
    // Static, because the caller reads the bytes after this function has returned. They start like
    // a PNG signature, which is eight bytes long, but fourBytes ends the data after four.
    static const char bytes[] = "\x89PNG";
    return const_cast<char*>(bytes);
}

DWORD WINAPI fourBytes(HMODULE, HRSRC)
{
    return 4;
}

TEST(LoadPngResourceTest, DecodesTheFiveImagesAndGivesEmptyImagesOtherwise)
{
    const std::pair<int, juce::Rectangle<int>> images[] = {{103, {0, 0, 38, 46}},
                                                           {104, {0, 0, 234, 2}},
                                                           {105, {0, 0, 234, 2}},
                                                           {106, {0, 0, 20, 20}},
                                                           {107, {0, 0, 20, 20}}};
    for (const auto& [id, bounds] : images)
        EXPECT_EQ(loadPngResource(id).getBounds(), bounds) << id;

    EXPECT_FALSE(loadPngResource(102).isValid()) << "the package is BINARY, not PNG";
    // No image is expected under this number, so a failed lookup must give an invalid image rather
    // than a crash.
    EXPECT_FALSE(loadPngResource(108).isValid());

    struct Failure
    {
        const char* what;
        void (*inject)(platform::Win32Api&);
    };
    const Failure failures[] = {
        {"not loaded", [](platform::Win32Api& api) { api.LoadResource = &notLoaded; }},
        {"four bytes",
         [](platform::Win32Api& api) {
             api.LockResource = &tinyData;
             api.SizeofResource = &fourBytes;
         }},
    };
    for (const Failure& f : failures)
    {
        // The override lives for one row, so the null LoadResource of the first does not carry
        // over into the second, which needs the real one.
        platform::ScopedWin32Override override;
        f.inject(platform::win32());
        // Image 106 decoded in the loop above, so an empty result here comes from the injected
        // failure.
        EXPECT_FALSE(loadPngResource(106).isValid()) << f.what;
    }
}

}  // namespace
