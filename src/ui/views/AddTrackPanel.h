#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** The dashed "Add Track" card that stands after the last track card: a plain click on it
    reports onClick once, however long the button is held. A press that is dragged (by 4 px
    or more, at any time before its release), or released outside the card, reports nothing.

    It draws in the same card rectangle as the track cards, (6, 6, W - 12, H - 34), and
    brightens while the mouse is over it.

    Message thread only.
*/
class AddTrackPanel : public juce::Component
{
public:
    AddTrackPanel();
    ~AddTrackPanel() override;

    /** A plain click on the card. */
    std::function<void()> onClick;

    bool isHovered() const noexcept     { return hover; }

    //==============================================================================
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    bool hover = false;
    bool armed = false;     // a press started inside and has not ended
    bool dragged = false;   // the current press has moved by a drag's distance

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AddTrackPanel)
};
