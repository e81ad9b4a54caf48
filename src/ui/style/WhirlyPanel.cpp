/*
 * Paint gets the card from renderCardImage at the context's physical pixel scale, drawing it fresh
 * into cardImage only when the pixel size or scale differs from the cached one, and then draws
 * paintContent uncached on top. drawCard builds the card in layers: the cutout clip, the dark
 * shadow, the optional glow shadow, the look-and-feel's panel gradient, then the glow tint and the
 * accent bar. cardImage and cardImageScale are the state shared between paint and renderCardImage.
 */
#include "ui/style/WhirlyPanel.h"

#include "ui/style/WhirlyLookAndFeel.h"

#include <cmath>

namespace
{
    constexpr float kCardCorner = 18.0f;
    constexpr juce::uint8 kDarkShadowAlpha = 0x52;    // 0.32
    constexpr juce::uint8 kGlowShadowAlpha = 0x38;    // 0.22
    constexpr juce::uint8 kAccentBarAlpha = 0x99;     // 0.6
}

WhirlyPanel::WhirlyPanel() = default;
WhirlyPanel::~WhirlyPanel() = default;

void WhirlyPanel::paintContent (juce::Graphics&) {}

juce::Rectangle<int> WhirlyPanel::getCutoutBounds() const
{
    return {};
}

juce::Colour WhirlyPanel::getGlowColour() const
{
    return juce::Colour (0x00000000);
}

void WhirlyPanel::invalidateCardImage()
{
    cardImage = {};
}

juce::Rectangle<int> WhirlyPanel::getContentBounds() const
{
    // The inner jmax keeps each size from going negative. For a 200 x 100 panel this gives (6, 6,
    // 188, 66); a width of 10 gives 4 - 6 = -2, so the width becomes 0.
    return { 6, 6,
             juce::jmax (0, juce::jmax (0, getWidth() - 6) - 6),
             juce::jmax (0, juce::jmax (0, getHeight() - 6) - 28) };
}

//==============================================================================
void WhirlyPanel::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    renderCardImage (scale);

    if (cardImage.isValid())
    {
        // At any other scale the image holds physical pixels, so it is shrunk by 1 / scale: a 400
        // x 200 image at scale 2 covers a 200 x 100 panel.
        if (scale == 1.0f)
            g.drawImageAt (cardImage, 0, 0);
        else
            g.drawImageTransformed (cardImage, juce::AffineTransform::scale (1.0f / scale));
    }

    paintContent (g);
}

void WhirlyPanel::renderCardImage (float scale)
{
    // The negated comparison also turns away a NaN scale.
    if (getWidth() < 1 || getHeight() < 1 || ! (scale > 0.0f))
    {
        cardImage = {};
        return;
    }

    // The card is rendered in physical pixels, so that it stays as sharp as the content drawn
    // over it on a display that scales the window.
    const auto imageWidth = (int) std::ceil ((float) getWidth() * scale);
    // Rounding up keeps the image from falling short of the panel: a width of 101 at scale 1.5
    // gives 151.5, so 152.
    const auto imageHeight = (int) std::ceil ((float) getHeight() * scale);

    if (cardImage.isValid() && cardImage.getWidth() == imageWidth && cardImage.getHeight() == imageHeight
        && cardImageScale == scale)
        return;

    // The image starts fully transparent, so the margins around the card and the cutout stay
    // see-through.
    cardImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true, juce::NativeImageType());
    cardImageScale = scale;

    juce::Graphics g (cardImage);
    g.addTransform (juce::AffineTransform::scale (scale));
    drawCard (g);
}

void WhirlyPanel::drawCard (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto cutout = getCutoutBounds();

    // Under the even-odd rule the ellipse inside the rectangle is left out of the clip, so no
    // layer drawn below paints inside the hole.
    if (cutout.getWidth() > 0 && cutout.getHeight() > 0)
    {
        juce::Path spared;
        spared.addRectangle (0.0f, 0.0f, (float) width, (float) getHeight());
        spared.addEllipse (cutout.toFloat());
        spared.setUsingNonZeroWinding (false);
        g.reduceClipRegion (spared);
    }

    const auto card = getContentBounds().toFloat();
    juce::Path cardPath;
    cardPath.addRoundedRectangle (card, kCardCorner);

    juce::DropShadow (juce::Colours::black.withAlpha (kDarkShadowAlpha), 10, { 0, 2 }).drawForPath (g, cardPath);

    const auto glow = getGlowColour();
    const auto hasGlow = glow.getAlpha() > 0;

    if (hasGlow)
    {
        glowShadow.setShadowColour (glow.withAlpha (kGlowShadowAlpha));
        glowShadow.paintShadows (g, cardPath);
    }

    // With any other look-and-feel the card gets no fill, only its shadows and glow.
    if (auto* whirly = dynamic_cast<WhirlyLookAndFeel*> (&getLookAndFeel()))
        whirly->fillPanelBackground (g, card);

    if (! hasGlow)
        return;

    // The tint fades from the full glow colour at the card's top to 35% of its alpha at the
    // bottom.
    g.setGradientFill (juce::ColourGradient (glow, card.getX(), card.getY(),
                                             glow.withMultipliedAlpha (0.35f), card.getX(), card.getBottom(),
                                             false));
    g.fillPath (cardPath);

    // The bar runs from x = 28 to card width - 16. With the card starting at 6, both ends sit 22
    // px inside the card: a 188 px card gives a 144 px bar from 28 to 172.
    const auto barWidth = (float) juce::jmax (0, (int) card.getWidth() - 44);

    if (barWidth <= 0.0f)
        return;

    juce::ColourGradient bar (juce::Colours::transparentBlack, 28.0f, 8.0f,
                              juce::Colours::transparentBlack, 28.0f + barWidth, 8.0f, false);
    // The bar is transparent at both ends and reaches 0.6 alpha at its middle.
    bar.addColour (0.5, glow.withAlpha (kAccentBarAlpha));
    g.setGradientFill (bar);
    g.fillRect (28.0f, 8.0f, barWidth, 3.0f);
}
