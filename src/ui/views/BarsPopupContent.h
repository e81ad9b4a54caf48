#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** The content of the call-out that tags a track's loop with its length: how many bars it
    is and how many beats a bar has. Both are reported together when "Apply" is pressed; the
    popup does not close itself (its owner dismisses the call-out after tagging, and a click
    outside dismisses it without applying).

    Message thread only.
*/
class BarsPopupContent : public juce::Component
{
public:
    /** Starts at currentBars clamped to 0.5 ... 64 (1 when it is not above 0) and at
        beatsPerBar clamped to 1 ... 16 (4 when it is 0, meaning not yet known). Sizes itself
        to 280 x 148.
    */
    BarsPopupContent (double currentBars, int beatsPerBar, std::function<void (double, int)> onApply);
    ~BarsPopupContent() override;

    /** Receives the bars (0.5 ... 64, in halves) and the beats per bar on "Apply". */
    std::function<void (double bars, int beatsPerBar)> onApply;

    juce::Slider& getBarsSlider() noexcept          { return barsSlider; }
    juce::Slider& getBeatsSlider() noexcept         { return beatsSlider; }
    juce::TextButton& getApplyButton() noexcept     { return applyButton; }

    //==============================================================================
    void resized() override;

private:
    juce::Label barsLabel { {}, "bars" };
    juce::Slider barsSlider;
    juce::Label beatsLabel { {}, "beats/bar" };
    juce::Slider beatsSlider;
    juce::TextButton applyButton { "Apply" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarsPopupContent)
};
