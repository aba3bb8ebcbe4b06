// The window with the system's high-contrast setting on, through the seam:
// every view paints with the system's colours instead of the page's own, and
// the logo keeps its place. Each view's picture is written beside the test
// program (high-contrast-<view>.png) for a look.
#include "platform/win32_api.h"
#include "resources/resource_ids.h"
#include "tests/ui/fake_page_actions.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"
#include "ui/png_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{

using namespace uitest;

// A high-contrast scheme no page colour resembles.
const std::map<int, COLORREF> systemColours = {
    {COLOR_WINDOW, RGB(0, 0, 0)},        {COLOR_WINDOWTEXT, RGB(255, 255, 0)}, {COLOR_BTNFACE, RGB(0, 0, 128)},
    {COLOR_HIGHLIGHT, RGB(0, 255, 255)}, {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},  {COLOR_HOTLIGHT, RGB(255, 0, 255)},
};

BOOL WINAPI highContrastOn(UINT action, UINT size, PVOID value, UINT)
{
    if (action != SPI_GETHIGHCONTRAST || size != sizeof(HIGHCONTRASTW))
        return FALSE;
    auto* setting = static_cast<HIGHCONTRASTW*>(value);
    setting->dwFlags = HCF_HIGHCONTRASTON;
    setting->lpszDefaultScheme = nullptr;
    return TRUE;
}

DWORD WINAPI schemeColour(int index)
{
    const auto found = systemColours.find(index);
    return found != systemColours.end() ? found->second : RGB(128, 128, 128);
}

juce::uint32 argbOf(int index)
{
    const COLORREF colour = systemColours.at(index);
    return juce::Colour(GetRValue(colour), GetGValue(colour), GetBValue(colour)).getARGB();
}

// Whether some pixel of the area has exactly the colour (text is drawn
// smoothed, but its strokes' middles are the colour itself).
bool somePixelIs(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (argb(image, x, y) == colour)
                return true;
    return false;
}

TEST(HighContrast, EveryViewPaintsWithTheSystemsColoursAndTheLogoStays)
{
    platform::ScopedWin32Override seam;
    platform::win32().SystemParametersInfoW = &highContrastOn;
    platform::win32().GetSysColor = &schemeColour;

    FakePageActions actions;
    MainWindow window(L"Plovix", actions);
    MainContentComponent& page = *window.getContent();
    page.buildPage();
    const juce::Image logo = loadPngResource(PLOVIX_LOGO_ID);
    // The page sits at (1, 53) of the window.
    auto at = [](int x, int y) { return juce::Point<int>(1 + x, 53 + y); };
    auto area = [](int x, int y, int w, int h) { return juce::Rectangle<int>(1 + x, 53 + y, w, h); };

    struct View
    {
        const char* name;
        std::function<void()> show;
        std::vector<std::pair<juce::Point<int>, int>> grounds;    // a point and the system colour there
        std::vector<std::pair<juce::Rectangle<int>, int>> texts;  // an area and its text's colour
    };
    const View views[] = {
        {"directory",
         [&] { page.showDirectoryView(); },
         {{at(5, 100), COLOR_WINDOW},
          {{10, 10}, COLOR_WINDOW},
          {at(325, 251), COLOR_HIGHLIGHT},
          {at(233, 251), COLOR_BTNFACE},
          {at(33, 137), COLOR_WINDOW}},
         {{area(30, 66, 120, 16), COLOR_WINDOWTEXT},
          {area(30, 114, 300, 12), COLOR_WINDOWTEXT},
          {area(72, 258, 90, 12), COLOR_HOTLIGHT}}},
        {"installing",
         [&] {
             page.showInstallingView();
             page.showCopyProgress(1, 2);
         },
         {{at(5, 100), COLOR_WINDOW}},
         {{area(30, 114, 300, 12), COLOR_WINDOWTEXT}}},
        {"finished",
         [&] {
             page.showFinishedView();
             page.showSuccess();
         },
         {{at(5, 100), COLOR_WINDOW}, {at(325, 251), COLOR_HIGHLIGHT}},
         {{area(30, 114, 300, 12), COLOR_WINDOWTEXT}}},
        {"error",
         [&] {
             page.showErrorView();
             page.showCopyFailed();
         },
         {{at(5, 100), COLOR_WINDOW}, {at(233, 251), COLOR_BTNFACE}},
         {{area(30, 114, 300, 12), COLOR_WINDOWTEXT}, {area(30, 168, 300, 12), COLOR_WINDOWTEXT}}},
    };
    for (const View& view : views)
    {
        SCOPED_TRACE(view.name);
        view.show();
        const juce::Image image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out(
            juce::File::getCurrentWorkingDirectory().getChildFile(juce::String("high-contrast-") + view.name + ".png"));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(image, out);

        for (const auto& [point, colour] : view.grounds)
            EXPECT_EQ(argb(image, point.x, point.y), argbOf(colour)) << point.toString();
        for (const auto& [where, colour] : view.texts)
            EXPECT_TRUE(somePixelIs(image, where, argbOf(colour))) << where.toString();
        int logoPixels = 0;
        for (int y = 0; y < logo.getHeight(); ++y)
            for (int x = 0; x < logo.getWidth(); ++x)
                if (logo.getPixelAt(x, y).getAlpha() == 255)
                {
                    ++logoPixels;
                    ASSERT_EQ(argb(image, 1 + 30 + x, 53 + 2 + y), logo.getPixelAt(x, y).getARGB()) << x << "," << y;
                }
        EXPECT_GT(logoPixels, 0);
    }
}

}  // namespace
