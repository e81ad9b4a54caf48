#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** The content of the grid-density call-out: the row height of the tracks grid and, on wide
    windows, the number of tracks per row. Every movement of either slider is reported at
    once, so the grid follows while the call-out is open.

    The owner creates it with the current values and hands it to a juce::CallOutBox, which
    owns it; nothing is remembered between openings.

    Message thread only.
*/
class GridDensityPopupContent : public juce::Component
{
public:
    /** The slider values start at rowHeight and tracksPerRow clamped into their ranges (no
        callback is made for them). Without showPerRow the "Per row" slider is left out.
        The component sizes itself: 300 x 104 with the "Per row" slider, 300 x 60 without.
    */
    GridDensityPopupContent (int rowHeight, int rowHeightMin, int rowHeightMax, int rowHeightStep,
                             int tracksPerRow, int perRowMin, int perRowMax, bool showPerRow,
                             std::function<void (int)> onRowHeightChanged,
                             std::function<void (int)> onTracksPerRowChanged);
    ~GridDensityPopupContent() override;

    /** Receives every row-height value the slider takes, as a whole number. */
    std::function<void (int)> onRowHeightChanged;

    /** Receives every tracks-per-row value the slider takes. */
    std::function<void (int)> onTracksPerRowChanged;

    bool hasPerRowSlider() const noexcept           { return showPerRow; }
    juce::Slider& getRowHeightSlider() noexcept     { return rowHeightSlider; }
    juce::Slider& getPerRowSlider() noexcept        { return perRowSlider; }

    //==============================================================================
    void resized() override;

private:
    const bool showPerRow;
    juce::Label rowHeightLabel { {}, "Row height" };
    juce::Slider rowHeightSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label perRowLabel { {}, "Per row" };
    juce::Slider perRowSlider { juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridDensityPopupContent)
};
