#include "ui/style/SplitterBar.h"

SplitterBar::SplitterBar()
{
    setRepaintsOnMouseActivity (true);

    // The cursor of the bar as it starts, lying flat; setVertical() changes it only when the
    // direction changes, so without this the usual flat bar would never show a resize cursor.
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

SplitterBar::~SplitterBar() = default;

void SplitterBar::setVertical (bool shouldBeVertical)
{
    if (vertical == shouldBeVertical)
        return;

    vertical = shouldBeVertical;
    setMouseCursor (vertical ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
    repaint();
}

void SplitterBar::mouseDrag (const juce::MouseEvent& e)
{
    auto* parent = getParentComponent();

    if (onDrag != nullptr && parent != nullptr)
        onDrag (e.getEventRelativeTo (parent).getPosition());
}

void SplitterBar::paint (juce::Graphics& g)
{
    const auto active = isMouseOverOrDragging();
    const auto colour = juce::Colour (0xff32405c).interpolatedWith (juce::Colour (0xff6f7bd0), active ? 0.6f : 0.0f)
                                                 .withAlpha (active ? 0.95f : 0.55f);

    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto grip = vertical ? juce::Rectangle<float> (centre.x - 1.5f, centre.y - 18.0f, 3.0f, 36.0f)
                               : juce::Rectangle<float> (centre.x - 18.0f, centre.y - 1.5f, 36.0f, 3.0f);

    g.setColour (colour);
    g.fillRoundedRectangle (grip, 1.5f);
}
