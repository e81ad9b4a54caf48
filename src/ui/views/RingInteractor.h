#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** An invisible component over a track card's ring that tells taps from drags: a press
    released after at most 6 px of vertical movement is a tap; once the pointer has moved
    more than 6 px up or down it is a vertical drag, reported with every movement until the
    release.

    Message thread only.
*/
class RingInteractor : public juce::Component
{
public:
    RingInteractor();
    ~RingInteractor() override;

    /** A press released without dragging. */
    std::function<void()> onTap;

    /** A drag begins: the event that moved the pointer past the threshold. */
    std::function<void (const juce::MouseEvent&)> onDragStart;

    /** The drag moved: vertical distance from the press in pixels, positive downwards; the
        first call comes with the same event as onDragStart.
    */
    std::function<void (int)> onDrag;

    /** The drag ended with the release. */
    std::function<void()> onDragEnd;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    int pressY = 0;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingInteractor)
};
