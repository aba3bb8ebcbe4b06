// The installer's windows get a display factory without adapters, never the
// system's (slow to make, and under Wine now and then not made at all). JUCE
// asks for one when its first window is made, so this program makes no
// window before the test does.
#include "tests/support/dispatch.h"
#include "tests/ui/fake_page_actions.h"
#include "ui/main_content_component.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <dxgi.h>

namespace
{

struct PaintCounter : juce::Component
{
    void paint(juce::Graphics&) override { ++painted; }
    int painted = 0;
};

TEST(DisplayFactory, JuceGetsOneWithoutAdapters)
{
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(::CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    IDXGIAdapter* adapter = nullptr;
    EXPECT_EQ(factory->EnumAdapters(0, &adapter), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(adapter, nullptr);
    EXPECT_EQ(factory->Release(), 0u);

    // Only JUCE's question is answered.
    void* other = nullptr;
    EXPECT_EQ(::CreateDXGIFactory(__uuidof(IDXGIFactory1), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(DisplayFactory, TheFirstWindowShowsAndPaintsWithoutTheSystemsFactory)
{
    uitest::FakePageActions actions;
    MainWindow window(L"Plovix", actions);
    PaintCounter counter;
    counter.setBounds(0, 0, 8, 8);
    window.getContent()->addAndMakeVisible(counter);
    window.setVisible(true);
    EXPECT_EQ(::GetModuleHandleW(L"dxgi.dll"), nullptr) << "the system's display factory was made";

    ASSERT_TRUE(testsupport::dispatchUntil([&] { return counter.painted > 0; }));
    counter.painted = 0;
    counter.repaint();
    EXPECT_TRUE(testsupport::dispatchUntil([&] { return counter.painted > 0; }));
    window.getContent()->removeChildComponent(&counter);
}

}  // namespace
