#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/style/DropShadow.h"

//==============================================================================
/** The base of every card of the user interface: a rounded dark card with a soft drop shadow
    and, when the subclass gives a glow colour, a coloured glow below it, a tint and a thin
    accent bar along its top edge. A subclass may punch an elliptical hole into the card and
    draws its content on top of it in paintContent().

    The card occupies (6, 6, W - 12, H - 34) of a W x H component: the margins leave room for
    the shadows, most of all below the card. It is rendered once into an image, at the
    display scale it is painted at, and reused until the size or the scale changes or the
    subclass calls invalidateCardImage(); the glow's blur is cached in turn and recomputed
    only when the card's shape or the display scale changes.

    Message thread only.
*/
class WhirlyPanel : public juce::Component
{
public:
    WhirlyPanel();
    ~WhirlyPanel() override;

    /** Draws the cached card (rendering it first when needed), then paintContent(). */
    void paint (juce::Graphics& g) override;

protected:
    //==============================================================================
    /** The subclass's drawing on top of the card; the base draws nothing. */
    virtual void paintContent (juce::Graphics& g);

    /** The box (component coordinates) of an ellipse left transparent in the card; the base
        returns an empty rectangle, meaning no hole.
    */
    virtual juce::Rectangle<int> getCutoutBounds() const;

    /** The glow colour; alpha 0 (the base's answer) means no glow, tint or accent bar. */
    virtual juce::Colour getGlowColour() const;

    //==============================================================================
    /** Drops the cached card, so that the next paint renders it again. Call it whenever what
        getGlowColour() or getCutoutBounds() answer changes; a size change needs no call.
    */
    void invalidateCardImage();

    /** The card's rectangle: (6, 6, W - 12, H - 34), sizes not below 0. */
    juce::Rectangle<int> getContentBounds() const;

private:
    void renderCardImage (float scale);
    void drawCard (juce::Graphics& g);

    juce::Image cardImage;
    float cardImageScale = 0.0f;
    melatonin::DropShadow glowShadow { { juce::Colour (0x00000000), 27, { 0, 12 }, -16 } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WhirlyPanel)
};
