#pragma once

#include "ui/style/IconButton.h"

#include <functional>

//==============================================================================
/** An icon button that acts only when held down for holdMs (half a second): it guards
    destructive actions. While held, a bar fills the button from the left; when the time is
    reached onHold runs once for that press and the bar disappears. Releasing earlier does
    nothing but what a plain click of a button does.

    Message thread only.
*/
class HoldButton : public IconButton,
                   public juce::Timer
{
public:
    HoldButton();
    ~HoldButton() override;

    /** Runs once per press held for holdMs. */
    std::function<void()> onHold;

    /** How long a press must be held, in milliseconds. */
    int holdMs = 500;

    /** The clock the hold is measured with, in milliseconds: the high-resolution millisecond
        counter; tests put a clock of their own here.
    */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    /** How far the current hold is, 0 ... 1 (0 when idle). */
    float getProgress() const noexcept      { return progress; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    double pressStartMs = 0.0;
    float progress = 0.0f;
    bool fired = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldButton)
};
