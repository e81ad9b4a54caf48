#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The shared layout of the call-out popups: inside a 12 px margin, rows of a label of fixed
    width beside its control, each at most 32 px high, then optionally one control flush with
    the bottom margin. Every size is clamped at 0, so a popup too small for its rows lays them
    out with zero sizes.
*/
class PopupLayout
{
public:
    static constexpr int kMargin = 12;
    static constexpr int kRowHeight = 32;

    /** Starts at the top of the popup's local bounds; labels are at most labelWidth wide. */
    PopupLayout (juce::Rectangle<int> bounds, int maxLabelWidth)
        : width (juce::jmax (0, bounds.getWidth() - 2 * kMargin)),
          totalHeight (juce::jmax (0, bounds.getHeight() - 2 * kMargin)),
          heightLeft (totalHeight),
          labelWidth (juce::jmin (width, maxLabelWidth))
    {
    }

    /** Places the next row below a gap (clamped to the height left): the label on the left,
        the control beside it to the right margin.
    */
    void placeRow (juce::Component& label, juce::Component& control, int gap)
    {
        const auto g = juce::jmin (heightLeft, gap);
        heightLeft -= g;
        y += g;

        const auto h = juce::jmin (heightLeft, kRowHeight);
        label.setBounds (kMargin, y, labelWidth, h);
        control.setBounds (kMargin + labelWidth, y, width - labelWidth, h);

        heightLeft -= h;
        y += h;
    }

    /** Places a full-width control, at most maxHeight high, flush with the bottom margin and
        at least gap below the last row.
    */
    void placeAtBottom (juce::Component& control, int gap, int maxHeight)
    {
        const auto g = juce::jmin (heightLeft, gap);
        const auto h = juce::jmin (heightLeft - g, maxHeight);
        control.setBounds (kMargin, kMargin + totalHeight - h, width, h);
    }

    /** Gives a slider the look of the popups' steppers: increment and decrement buttons that
        can also be dragged vertically, and an editable text box on their left.
    */
    static void makeIncDecSlider (juce::Slider& slider, int textBoxHeight)
    {
        slider.setSliderStyle (juce::Slider::IncDecButtons);
        slider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 56, textBoxHeight);
    }

private:
    const int width, totalHeight;
    int heightLeft;
    const int labelWidth;
    int y = kMargin;
};
