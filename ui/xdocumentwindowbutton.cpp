#include "ui/xdocumentwindowbutton.h"

#include "resources/resource_ids.h"
#include "ui/png_resource.h"

XDocumentWindowButton::XDocumentWindowButton(const juce::String& name) : Button(name)
{
    if (name != "close")
        return;
    normalImage = loadPngResource(PLOVIX_CLOSE_ID);
    overImage = loadPngResource(PLOVIX_CLOSE_HOVER_ID);
}

XDocumentWindowButton::~XDocumentWindowButton() = default;

void XDocumentWindowButton::paintButton(juce::Graphics& g, bool isMouseOverButton, bool)
{
    const juce::Image& image = isMouseOverButton ? overImage : normalImage;
    g.drawImageAt(image, (getWidth() - image.getWidth()) / 2, (getHeight() - image.getHeight()) / 2);
}
