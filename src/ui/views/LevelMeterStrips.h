#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The LED level meters of a track card: a column of 5 px segments on a 9 px pitch, green
    at the bottom through yellow and orange to red at the top, of which the lowest ones light
    up with the level, linearly in decibels from -60 dBFS (none) to 0 dBFS (all).

    Two strips, all segments unlit and all lit, are rendered once for a meter size and
    display scale and shared by the meters of that size; a meter then costs two image draws
    and one clip.

    Message thread only.
*/
class LevelMeterStrips
{
public:
    LevelMeterStrips();
    ~LevelMeterStrips();

    //==============================================================================
    /** How much of a meter a level (linear amplitude, 1 = full scale) lights, 0 ... 1:
        nothing at -60 dBFS and below (or for a negative level), all at 0 dBFS and above.
    */
    static float getMeterFraction (float level);

    /** The number of segments of a meter this many pixels high: one per 9 px, at least 6. */
    static int getSegmentCount (int height);

    /** How far the top of the segment stack lies below the meter's top, in pixels; negative
        when the stack (at least 6 segments) is higher than the meter.
    */
    static int getStackOffset (int height);

    /** How many segments, counted from the bottom, a level lights on a meter this high. */
    static int getLitSegmentCount (float level, int height);

    /** The colour of the meter at a height from 0 (bottom) to 1 (top). */
    static juce::Colour getMeterColour (float position);

    //==============================================================================
    /** Draws a meter showing the level into the area, rendering the strips first when the
        meter's size or the display scale has changed. Draws nothing into an empty area.
    */
    void drawMeter (juce::Graphics& g, juce::Rectangle<float> area, float level);

    /** How often the strips have been rendered (to check that they are reused). */
    int getRenderCount() const noexcept     { return renderCount; }

private:
    bool prepareStrips (juce::Rectangle<int> meter, float scale);
    void drawStrip (juce::Graphics& g, const juce::Image& strip, juce::Point<int> topLeft) const;

    juce::Image meterUnlit, meterLit;
    float stripScale = 0.0f;
    int renderCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterStrips)
};
