#include "ui/main/ProjectPanel.h"

void ProjectPanel::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;

    // The glow is part of the cached card image, so the card is drawn again.
    invalidateCardImage();
    repaint();
}

void ProjectPanel::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

juce::Colour ProjectPanel::getGlowColour() const
{
    return highlighted ? juce::Colour (0x1fe3b341) : WhirlyPanel::getGlowColour();
}
