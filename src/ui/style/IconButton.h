#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

//==============================================================================
/** A text button that draws a recoloured SVG icon, alone or beside its text; optionally as a
    flat pill that only shows while hovered, pressed or toggled on, and optionally with a small
    drop-down chevron.

    The icon comes from an embedded SVG of the 960-unit icon set (IconDrawing.h): every use of
    its ink colour 0xff1f1f1f is replaced by iconColour. Without an icon the button draws its
    text like a plain text button.

    Message thread only.
*/
class IconButton : public juce::TextButton
{
public:
    IconButton();
    ~IconButton() override;

    //==============================================================================
    /** Stores the SVG (an embedded resource that outlives the button; not copied) and the
        colour, rebuilds the icon and repaints. A null pointer or size 0 keeps the current icon.
    */
    void setIcon (const char* svgData, int svgSize, juce::Colour colour);

    /** Turns the flat style on or off, and repaints. */
    void setFlat (bool shouldBeFlat = true);

    /** Shows or hides the drop-down chevron at the right, and repaints. */
    void setShowsMenuArrow (bool shouldShow = true);

    /** Parses the stored SVG again and recolours it with iconColour; call it after changing
        iconColour. Does nothing without stored SVG data; an SVG that does not parse leaves the
        button without an icon.
    */
    void rebuildIcon();

    /** The parsed, recoloured icon; null when there is none. */
    const juce::Drawable* getIcon() const noexcept       { return icon.get(); }

    //==============================================================================
    /** The colour the icon's ink is replaced by (takes effect at rebuildIcon()). */
    juce::Colour iconColour { 0xffd7d8e2 };

    /** The icon's side as a fraction of the inner height, for buttons without text. */
    float iconScale = 0.62f;

    /** Fits the icon's own drawn bounds into its box instead of the icon set's whole frame. */
    bool useDrawableBounds = false;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    void paintFlatBackground (juce::Graphics& g, bool highlighted, bool down);
    void drawIcon (juce::Graphics& g, juce::Rectangle<float> area);
    void drawMenuArrow (juce::Graphics& g, juce::Rectangle<float> area);

    std::unique_ptr<juce::Drawable> icon;
    bool flat = false;
    bool showsMenuArrow = false;
    const char* svgData = nullptr;
    int svgSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
