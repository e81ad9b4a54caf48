#pragma once

#include <juce_graphics/juce_graphics.h>

#include <limits>

//==============================================================================
/** Fills an area from its top and from its bottom, as the panels and the settings pages lay
    out their children. Each element and each gap takes at most the height that is left, so a
    panel too small for its rows squeezes them to nothing rather than giving anything a
    negative size.
*/
class StackLayout
{
public:
    /** Starts with the whole area (negative sizes count as 0). */
    explicit StackLayout (juce::Rectangle<int> area)
        : rest (area.getX(), area.getY(), juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()))
    {
    }

    /** The next element from the top: at most height high, at the left, at most maxWidth wide. */
    juce::Rectangle<int> takeTop (int height, int maxWidth = std::numeric_limits<int>::max())
    {
        const auto taken = rest.removeFromTop (juce::jmax (0, height));
        return taken.withWidth (juce::jmin (taken.getWidth(), juce::jmax (0, maxWidth)));
    }

    /** The next element from the bottom: at most height high, at the left, at most maxWidth wide. */
    juce::Rectangle<int> takeBottom (int height, int maxWidth = std::numeric_limits<int>::max())
    {
        const auto taken = rest.removeFromBottom (juce::jmax (0, height));
        return taken.withWidth (juce::jmin (taken.getWidth(), juce::jmax (0, maxWidth)));
    }

    void skipTop (int gap)                              { takeTop (gap); }
    void skipBottom (int gap)                           { takeBottom (gap); }

    /** What is left between the elements taken from the top and those from the bottom. */
    juce::Rectangle<int> getRemaining() const noexcept  { return rest; }

private:
    juce::Rectangle<int> rest;
};
