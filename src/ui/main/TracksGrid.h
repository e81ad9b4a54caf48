#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The component the tracks viewport scrolls: it holds the track cards and the add-track card,
    which the main window's layout places. No behaviour of its own.
*/
class TracksGrid final : public juce::Component
{
public:
    TracksGrid() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (TracksGrid)
};
