#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Dims the whole window while a dialog is open. Being an ordinary component over everything
    else, it also takes the clicks meant for the window beneath it.
*/
class ModalScrim final : public juce::Component
{
public:
    ModalScrim() = default;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black.withAlpha (0.55f));
    }

private:
    JUCE_DECLARE_NON_COPYABLE (ModalScrim)
};
