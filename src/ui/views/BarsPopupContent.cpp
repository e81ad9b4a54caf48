/*
 * Builds a call-out with two sliders, one for a loop's length in bars and one for its beats per
 * bar, and clamps the starting values into their ranges. Pressing Apply reads both sliders and
 * passes them to onApply in one call, with the beats converted to an int.
 */
#include "ui/views/BarsPopupContent.h"

#include "ui/views/PopupLayout.h"

BarsPopupContent::BarsPopupContent (double currentBars, int beatsPerBar, std::function<void (double, int)> applyCallback)
    : onApply (std::move (applyCallback))
{
    barsLabel.setJustificationType (juce::Justification::centredRight);
    PopupLayout::makeIncDecSlider (barsSlider, 28);
    barsSlider.setRange (0.5, 64.0, 0.5);
    barsSlider.setNumDecimalPlacesToDisplay (1);
    // A value at or below zero starts at 1 bar, and so does NaN, because it fails the comparison.
    // A value of 100 starts at 64.
    barsSlider.setValue (currentBars > 0.0 ? juce::jlimit (0.5, 64.0, currentBars) : 1.0, juce::dontSendNotification);

    // A bar of 0 beats means the tempo is not known yet: start from common time.
    beatsLabel.setJustificationType (juce::Justification::centredRight);
    PopupLayout::makeIncDecSlider (beatsSlider, 28);
    beatsSlider.setRange (1.0, 16.0, 1.0);
    beatsSlider.setNumDecimalPlacesToDisplay (0);
    // A negative count starts at 1, and any count above 16 starts at 16, so 20 shows as 16.
    beatsSlider.setValue (beatsPerBar < 0 ? 1 : beatsPerBar == 0 ? 4 : juce::jmin (beatsPerBar, 16),
                          juce::dontSendNotification);

    applyButton.onClick = [this]
    {
        if (onApply != nullptr)
            onApply (barsSlider.getValue(), (int) beatsSlider.getValue());
    };

    for (auto* child : std::initializer_list<juce::Component*> { &barsLabel, &barsSlider, &beatsLabel,
                                                                 &beatsSlider, &applyButton })
        addAndMakeVisible (child);

    setSize (280, 148);
}

BarsPopupContent::~BarsPopupContent() = default;

void BarsPopupContent::resized()
{
    PopupLayout rows (getLocalBounds(), 80);
    rows.placeRow (barsLabel, barsSlider, 0);
    rows.placeRow (beatsLabel, beatsSlider, 6);
    rows.placeAtBottom (applyButton, 10, 44);
}
