#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

//==============================================================================
/** Parsing, recolouring and placing the embedded SVG icons (IconData.h).

    The icons drawn by IconButton live in the 960-unit frame kIconFrame and are filled with
    kIconInk, which the button replaces by its icon colour; the MIDI port icons are 228 x 192
    and black. Message thread (drawables are components).
*/
namespace IconDrawing
{
    /** The colour every icon of the 960-unit set is drawn in. */
    constexpr juce::uint32 kIconInk = 0xff1f1f1f;

    /** The frame of the 960-unit icon set, in SVG units. */
    inline juce::Rectangle<float> getIconFrame() noexcept     { return { 0.0f, -960.0f, 960.0f, 960.0f }; }

    /** Parses SVG text (size in bytes) and replaces every use of the colour ink by the
        replacement; null when the data is missing or does not parse.
    */
    std::unique_ptr<juce::Drawable> parseRecoloured (const void* svgData, size_t svgSize,
                                                     juce::Colour ink, juce::Colour replacement);

    /** Draws the drawable's source box (in its own units) fitted into target, centred with
        its aspect ratio kept, at the given opacity. Nothing when target is empty.
    */
    void drawFitted (juce::Graphics& g, const juce::Drawable& drawable, juce::Rectangle<float> source,
                     juce::Rectangle<float> target, float opacity);
}
