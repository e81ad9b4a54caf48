#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** Where the parts of a track card go: pure arithmetic on rectangles, in the card's own
    coordinates, so that tables of sizes can check it.

    A card tall enough for them takes its roomy proportions: the title row, the ring in the
    middle with the four round buttons in the corners of its area and a level meter on each
    side, and the three selectors below. A card too short for those (the densest grids) takes
    its compact proportions: tighter margins, lower rows, and smaller buttons in two columns
    beside the ring. Either way, what cannot fit gives way in this order: the ring never grows
    into the buttons' pills, the meters are left out when the centre would be too narrow for
    the buttons and the ring, and then the buttons shrink.
*/
struct TrackCardLayout
{
    juce::Rectangle<int> titleRow, tag, source, midiIn, midiOut, outputMeter, inputMeter;
    juce::Rectangle<int> undo, mute, stop, clear;
    juce::Rectangle<int> ring;          /**< The square the ring is drawn into. */
    juce::Rectangle<int> ringTouch;     /**< Where the ring takes taps and drags. */

    /** The layout of a card whose content (the card inside its shadow margins) is that
        rectangle; no rectangle has a negative size.
    */
    static TrackCardLayout forContent (juce::Rectangle<int> content);

    /** The narrowest card (pixels) that has room for everything at every height the grid
        gives a card (rows of 230 to 600 pixels).
    */
    static constexpr int kMinimumWidth = 240;

    /** The smallest ring (side, pixels) laid out while there is room for it: its state line
        then shows the longest state in full, narrowed to no less than 0.7 of its width.
    */
    static constexpr int kMinimumRingSide = 80;
};
