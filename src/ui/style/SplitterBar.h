#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** The draggable divider between two panes: it draws only a small grip in its middle and
    reports every drag to its owner, who moves the panes.

    Message thread only.
*/
class SplitterBar : public juce::Component
{
public:
    SplitterBar();
    ~SplitterBar() override;

    /** Called on every drag with the pointer's position in the parent's coordinates; not
        called while the bar has no parent.
    */
    std::function<void (juce::Point<int>)> onDrag;

    /** True: the bar stands upright between panes laid side by side (left-right resize
        cursor); false: it lies between panes stacked vertically (up-down resize cursor).
    */
    void setVertical (bool shouldBeVertical);
    bool isVertical() const noexcept        { return vertical; }

    //==============================================================================
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    bool vertical = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplitterBar)
};
