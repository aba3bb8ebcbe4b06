// The installer's window where the system cannot make a display factory (seen
// under Wine now and then). JUCE asks for one when its first window is made,
// so this program makes no window before the test does.
#include "platform/win32_api.h"
#include "tests/support/dispatch.h"
#include "tests/ui/fake_page_actions.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <dxgi.h>

namespace
{

int factoriesAsked = 0;

HRESULT WINAPI noDisplayFactory(REFIID, void** factory)
{
    ++factoriesAsked;
    *factory = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

struct PaintCounter : juce::Component
{
    void paint(juce::Graphics&) override { ++painted; }
    int painted = 0;
};

TEST(DisplayFactory, WhereTheSystemMakesNoneJuceGetsOneWithoutAdapters)
{
    platform::ScopedWin32Override seam;
    platform::win32().CreateDXGIFactory = &noDisplayFactory;

    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(::CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    IDXGIAdapter* adapter = nullptr;
    EXPECT_EQ(factory->EnumAdapters(0, &adapter), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(adapter, nullptr);
    EXPECT_EQ(factory->Release(), 0u);

    // Only JUCE's question gets the stand-in; any other keeps the failure.
    void* other = nullptr;
    EXPECT_EQ(::CreateDXGIFactory(__uuidof(IDXGIFactory1), &other), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(other, nullptr);
}

TEST(DisplayFactory, TheFirstWindowShowsAndPaintsWithoutOne)
{
    platform::ScopedWin32Override seam;
    platform::win32().CreateDXGIFactory = &noDisplayFactory;
    factoriesAsked = 0;

    uitest::FakePageActions actions;
    MainWindow window(L"Plovix", actions);
    PaintCounter counter;
    counter.setBounds(0, 0, 8, 8);
    window.getContent()->addAndMakeVisible(counter);
    window.setVisible(true);
    ASSERT_GT(factoriesAsked, 0) << "the window was made without asking for the displays' adapters";

    ASSERT_TRUE(testsupport::dispatchUntil([&] { return counter.painted > 0; }));
    counter.painted = 0;
    counter.repaint();
    EXPECT_TRUE(testsupport::dispatchUntil([&] { return counter.painted > 0; }));
    window.getContent()->removeChildComponent(&counter);
}

} // namespace
