#include "ui/colours.h"

#include "platform/win32_api.h"

namespace ui
{
namespace
{

juce::Colour systemColour(int index)
{
    const DWORD colour = platform::win32().GetSysColor(index);
    return juce::Colour(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

bool highContrastIsOn()
{
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof(setting);
    return platform::win32().SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(setting), &setting, 0)
        && (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

Palette currentPalette()
{
    if (!highContrastIsOn())
        return ownPalette;
    return Palette{
        systemColour(COLOR_WINDOW),        systemColour(COLOR_WINDOW),   systemColour(COLOR_WINDOWTEXT),
        systemColour(COLOR_WINDOWTEXT),    systemColour(COLOR_BTNFACE),  systemColour(COLOR_HIGHLIGHT),
        systemColour(COLOR_HIGHLIGHTTEXT), systemColour(COLOR_HOTLIGHT),
    };
}

}  // namespace ui
