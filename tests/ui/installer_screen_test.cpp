// The real installer.exe under Wine on the Xvfb screen: its first view in an
// interactive start, read back from the screen pixel by pixel.
#include "tests/support/files.h"
#include "tests/support/installer_window.h"
#include "tests/support/processes.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// The screen's pixels in a rectangle, as 0xRRGGBB, row by row.
class ScreenShot
{
public:
    explicit ScreenShot(const RECT& area)
        : left(area.left), top(area.top), width(area.right - area.left), height(area.bottom - area.top),
          pixels(static_cast<size_t>(width * height))
    {
        HDC screen = ::GetDC(nullptr);
        HDC memory = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
        ::SelectObject(memory, previous);

        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);

        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
    }

    // In window coordinates.
    DWORD at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFF; }

private:
    int left;
    int top;
    int width;
    int height;
    std::vector<DWORD> pixels;
};

TEST(InstallerScreenTest, InteractiveStartShowsTheDirectoryViewInTheTitledWindow)
{
    // Keep the pointer off the buttons, so that none of them shows hovered.
    ::SetCursorPos(0, 0);

    const testsupport::ChildProcess installer(testsupport::windowsPathOf(PLOVIX_INSTALLER_EXE));
    ASSERT_TRUE(installer.started());
    const HWND window = testsupport::waitForInstallerWindow(installer.id());
    ASSERT_NE(window, nullptr) << "no visible window titled Plovix0.1.6安装程序";

    RECT bounds = {};
    ::GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 428);
    EXPECT_EQ(bounds.bottom - bounds.top, 372);

    struct Spot
    {
        const char* what;
        int x;  // window coordinates: the page starts at (1, 53)
        int y;
        DWORD colour;
    };
    const Spot spots[] = {
        {"title bar", 200, 20, 0x2C313B},
        {"page ground", 300, 100, 0x2C313B},
        {"page ground, bottom right", 420, 360, 0x2C313B},
        {"path box (directory view, not the progress bar)", 1 + 30 + 4, 53 + 134 + 3, 0x23272F},
        {"path box, lower left", 1 + 30 + 4, 53 + 134 + 25, 0x23272F},
        {"install button, top left", 1 + 322 + 4, 53 + 248 + 4, 0x008EE8},
        {"install button, bottom right", 1 + 322 + 71, 53 + 248 + 31, 0x008EE8},
        {"exit button", 1 + 230 + 4, 53 + 248 + 4, 0x3F444D},
        {"left of the buttons", 1 + 220, 53 + 260, 0x2C313B},
    };
    // The first paint follows the window's showing: the screen is read until
    // every spot holds its colour, and the last reading is judged.
    std::string wrong;
    testsupport::eventually([&] {
        const ScreenShot shot(bounds);
        std::ostringstream found;
        for (const Spot& spot : spots)
            if (shot.at(spot.x, spot.y) != spot.colour)
                found << spot.what << ": " << std::hex << shot.at(spot.x, spot.y) << "\n";
        wrong = found.str();
        return wrong.empty();
    });
    EXPECT_EQ(wrong, "") << "spots not in their colours";

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer.waitForExit(testsupport::generousWait), 0u);
}

}  // namespace
