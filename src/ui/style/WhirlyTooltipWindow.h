#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The tooltip window of the main window: JUCE's, drawn by the look-and-feel, with one rule
    of its timing changed.

    JUCE's tooltip window shows no tip where the mouse was last pressed, so that a button
    clicked does not raise its tip under the resting pointer; but it keeps that rule after the
    pointer has left the place and come back, and meanwhile leaves the tip it showed before
    up. Coming back onto a clicked button from another one thus kept the other button's tip.
    Here the place of a press holds back tips only until the pointer leaves it, and a tip that
    is held back hides the one before it. Everything else is JUCE's: a tip appears once the
    pointer rests for the delay, replaces a shown one at once, and a press or the wheel
    dismisses it.

    Message thread only.
*/
class WhirlyTooltipWindow : public juce::TooltipWindow
{
public:
    /** parent: the component the tips are shown in (null: on the desktop). */
    explicit WhirlyTooltipWindow (juce::Component* parent, int tipDelayMs = 700);

    /** The scale of the component whose tip shows, as JUCE's window uses. */
    float getDesktopScaleFactor() const override;

private:
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void show (juce::Point<float> screenPosition, const juce::String& tip);
    void hide();

    const int delayMs;
    juce::Point<float> lastPointer;
    juce::Component::SafePointer<juce::Component> lastComponent;
    juce::String lastTip, shownTip;
    juce::uint32 lastChangeTime = 0, lastHideTime = 0;
    bool dismissed = false, pressPlaceLeft = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WhirlyTooltipWindow)
};
