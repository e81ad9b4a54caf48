#include "ui/views/AddTrackPanel.h"

#include "ui/style/JuceCompat.h"

namespace
{
    constexpr float kCardCorner = 18.0f;

    // How far a press must move to be a drag rather than a click: JUCE's own threshold.
    constexpr int kDragDistance = 4;
}

AddTrackPanel::AddTrackPanel()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

AddTrackPanel::~AddTrackPanel() = default;

//==============================================================================
void AddTrackPanel::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void AddTrackPanel::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void AddTrackPanel::mouseDown (const juce::MouseEvent&)
{
    armed = true;
    dragged = false;
}

void AddTrackPanel::mouseDrag (const juce::MouseEvent& e)
{
    dragged = dragged || e.getDistanceFromDragStart() >= kDragDistance;
}

void AddTrackPanel::mouseUp (const juce::MouseEvent& e)
{
    const auto wasArmed = armed;
    armed = false;

    // JUCE also counts a press held for more than 300 ms as dragged; a slow click on the card
    // is still a click, so only a movement counts here.
    const auto wasDragged = dragged || e.getDistanceFromDragStart() >= kDragDistance;

    // The exact release point: a release half a pixel outside the edge is outside.
    const auto position = e.position;
    const auto releasedInside = position.x >= 0.0f && position.x < (float) getWidth()
                             && position.y >= 0.0f && position.y < (float) getHeight();

    if (onClick != nullptr && wasArmed && ! wasDragged && releasedInside)
        onClick();
}

//==============================================================================
void AddTrackPanel::paint (juce::Graphics& g)
{
    const auto cardWidth = (float) (getWidth() - 12);
    const auto cardHeight = (float) (getHeight() - 34);

    if (cardWidth <= 0.0f || cardHeight <= 0.0f)
        return;

    const juce::Rectangle<float> card (6.0f, 6.0f, cardWidth, cardHeight);

    g.setColour (juce::Colour (hover ? 0x16ffffffu : 0x09ffffffu));
    g.fillRoundedRectangle (card, kCardCorner);

    juce::Path outline, dashed;
    outline.addRoundedRectangle (card, kCardCorner);
    const float dashes[] = { 6.0f, 5.0f };
    juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colour (hover ? 0xff5b6678u : 0xff3a4252u));
    g.fillPath (dashed);

    // A plus sign a little above the middle, with the words below it.
    const auto ink = juce::Colour (hover ? 0xffaab4c4u : 0xff6b7689u);
    const auto cx = 6.0f + cardWidth / 2.0f;
    const auto cy = 6.0f + 0.42f * cardHeight;
    const auto arm = 0.11f * juce::jmin (cardWidth, cardHeight);

    g.setColour (ink);
    g.fillRoundedRectangle (cx - arm, cy - 1.5f, 2.0f * arm, 3.0f, 1.5f);
    g.fillRoundedRectangle (cx - 1.5f, cy - arm, 3.0f, 2.0f * arm, 1.5f);

    g.setFont (JuceCompat::makeFont (14.0f, juce::Font::bold));
    g.drawText ("Add Track", juce::Rectangle<float> (6.0f, cy + arm + 8.0f, cardWidth, 20.0f),
                juce::Justification::centredTop, true);
}
