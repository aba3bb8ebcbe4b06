#include "ui/xslider.h"

#include "resources/resource_ids.h"
#include "ui/png_resource.h"

#include <cmath>

namespace
{

class Percent : public juce::AccessibilityRangedNumericValueInterface
{
public:
    explicit Percent(const juce::Slider& slider) : slider(slider) {}

    bool isReadOnly() const override { return true; }
    void setValue(double) override {}
    // The bar holds hundredths.
    double getCurrentValue() const override { return std::round(slider.getValue() * 100.0); }
    AccessibleValueRange getRange() const override { return {{0.0, 100.0}, 1.0}; }

private:
    const juce::Slider& slider;
};

}  // namespace

XSlider::XSlider()
    : fillImage(loadPngResource(PLOVIX_PROGRESS_FILL_ID)), trackImage(loadPngResource(PLOVIX_PROGRESS_TRACK_ID))
{
}

XSlider::~XSlider() = default;

std::unique_ptr<juce::AccessibilityHandler> XSlider::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::progressBar, juce::AccessibilityActions{},
        juce::AccessibilityHandler::Interfaces{std::make_unique<Percent>(*this)});
}

void XSlider::paint(juce::Graphics& g)
{
    const int y = getHeight() / 2;
    const int width = getWidth();
    g.drawImage(trackImage, 0, y, width, trackImage.getHeight(), 0, 0, trackImage.getWidth(), trackImage.getHeight());

    const double value = getValue();
    const int sourceWidth = static_cast<int>(value * fillImage.getWidth());
    const int fillWidth = static_cast<int>(width * value);
    if (sourceWidth <= 0 || fillWidth <= 0)
        return;
    g.drawImage(fillImage, 0, y, fillWidth, fillImage.getHeight(), 0, 0, sourceWidth, fillImage.getHeight());
}
