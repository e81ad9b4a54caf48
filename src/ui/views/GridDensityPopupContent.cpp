/*
 * Lays out a row-height slider and, when asked for, a tracks-per-row stepper. Each slider's
 * onValueChange passes its value as an int to the matching callback, so the owner hears every
 * intermediate value while the user drags. The starting values are set without notification. The
 * component's height depends on whether the second row exists, and resized places that row only in
 * the same case.
 */
#include "ui/views/GridDensityPopupContent.h"

#include "ui/views/PopupLayout.h"

GridDensityPopupContent::GridDensityPopupContent (int rowHeight, int rowHeightMin, int rowHeightMax, int rowHeightStep,
                                                  int tracksPerRow, int perRowMin, int perRowMax, bool shouldShowPerRow,
                                                  std::function<void (int)> rowHeightCallback,
                                                  std::function<void (int)> perRowCallback)
    : onRowHeightChanged (std::move (rowHeightCallback)),
      onTracksPerRowChanged (std::move (perRowCallback)),
      showPerRow (shouldShowPerRow)
{
    rowHeightLabel.setJustificationType (juce::Justification::centredLeft);
    rowHeightSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 26);
    rowHeightSlider.setRange (rowHeightMin, rowHeightMax, rowHeightStep);
    // A start value outside the range is clamped into it. For example, 500 with a range of 40 to
    // 200 starts at 200, and no callback runs for it.
    rowHeightSlider.setValue (juce::jlimit (rowHeightMin, rowHeightMax, rowHeight), juce::dontSendNotification);
    rowHeightSlider.onValueChange = [this]
    {
        if (onRowHeightChanged != nullptr)
            onRowHeightChanged ((int) rowHeightSlider.getValue());
    };

    addAndMakeVisible (rowHeightLabel);
    addAndMakeVisible (rowHeightSlider);

    // Built either way, so the callbacks can always be wired; shown only when asked for.
    perRowLabel.setJustificationType (juce::Justification::centredLeft);
    PopupLayout::makeIncDecSlider (perRowSlider, 26);

    // Without showPerRow, the stepper gets no range, no value and no value-change handler, so
    // onTracksPerRowChanged is never called.
    if (showPerRow)
    {
        perRowSlider.setRange (perRowMin, perRowMax, 1);
        perRowSlider.setNumDecimalPlacesToDisplay (0);
        perRowSlider.setValue (juce::jlimit (perRowMin, perRowMax, tracksPerRow), juce::dontSendNotification);
        perRowSlider.onValueChange = [this]
        {
            if (onTracksPerRowChanged != nullptr)
                onTracksPerRowChanged ((int) perRowSlider.getValue());
        };

        addAndMakeVisible (perRowLabel);
        addAndMakeVisible (perRowSlider);
    }

    setSize (300, showPerRow ? 104 : 60);
}

GridDensityPopupContent::~GridDensityPopupContent() = default;

void GridDensityPopupContent::resized()
{
    PopupLayout rows (getLocalBounds(), 90);
    rows.placeRow (rowHeightLabel, rowHeightSlider, 0);

    // This row is placed only when the constructor added and sized for it. Otherwise the hidden
    // stepper keeps empty bounds.
    if (showPerRow)
        rows.placeRow (perRowLabel, perRowSlider, 12);
}
