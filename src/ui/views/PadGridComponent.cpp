/*
 * Draws a grid of drum pads under an optional header and turns strikes into index and velocity
 * callbacks. A Pad reports a strike through its onHit callback, which the grid forwards to
 * onPadHit. The Pad then raises its flash level and lowers it again on its own 33 ms timer. On
 * every step the Pad asks the grid to repaint the pad plus a band around it, because the grid's
 * paint draws a glow around every flashing pad from that pad's flash level. resized places the
 * header first when it is shown and splits the rest into equal cells in row-major index order. A
 * pad reads the grid's height and its own position in the grid so that its shading continues the
 * panel's gradient.
 */
#include "ui/views/PadGridComponent.h"

#include "IconData.h"
#include "ui/style/JuceCompat.h"
#include "ui/style/WhirlyLookAndFeel.h"

namespace
{
    constexpr int kMarginX = 12, kMarginY = 10;     // around the header and the pads
    constexpr int kGap = 8;                         // between pads, and below the header
    constexpr int kHeaderHeight = 30;
    constexpr float kPadCorner = 12.0f;

    constexpr int kFlashTickMs = 33;
    // With the mouse's 0.9 the flash falls to 0.77, 0.64, 0.51 and so on, and reaches 0 on the
    // seventh tick, about 231 ms after the strike.
    constexpr float kFlashDecayPerTick = 0.13f;
    // A light pen strike still flashes visibly: a velocity of 0.2 starts the flash at 0.4, which
    // fades out over four ticks.
    constexpr float kMinimumFlash = 0.4f;
    constexpr float kMouseVelocity = 0.9f;

    // The glow under a flashing pad: a blur of this radius around the pad grown by the spread.
    constexpr int kGlowRadius = 22;
    constexpr int kGlowSpread = 2;

    // How far the glow reaches beyond a pad: its blur and spread, plus two pixels for the
    // rounding of the blur to whole physical pixels on scaled displays.
    constexpr int kGlowReach = kGlowRadius + kGlowSpread + 2;

    constexpr juce::uint32 kHeaderTextColour = 0xffd7d8e2;
    constexpr juce::uint32 kFallbackBackground = 0xd91a1f2c;

    // Builds the same rounded outline that a pad fills, in the grid's coordinates, so the glow
    // follows the pad's shape.
    juce::Path padOutline (juce::Rectangle<float> bounds)
    {
        juce::Path path;
        path.addRoundedRectangle (bounds, kPadCorner);
        return path;
    }
}

//==============================================================================
PadGridComponent::Pad::Pad (int padIndex, juce::String text, std::function<void (int, float)> hitCallback)
    : index (padIndex), label (std::move (text)), onHit (std::move (hitCallback))
{
}

// Stops the fade before the pad is torn down, so no tick repaints a pad that is being destroyed.
PadGridComponent::Pad::~Pad()
{
    stopTimer();
}

void PadGridComponent::Pad::setLabel (const juce::String& text)
{
    // An unchanged label skips the repaint, so setPadLabels can push the same names again without
    // redrawing.
    if (text == label)
        return;

    label = text;
    repaint();
}

juce::Rectangle<int> PadGridComponent::Pad::getGlowArea() const
{
    // Grows the pad's bounds, which are in the parent's coordinates, by kGlowReach (26 px) on
    // every side; an 88 x 54 pad gives a 140 x 106 area.
    return getBounds().expanded (kGlowReach);
}

float PadGridComponent::Pad::velocityForPressure (float pressure) noexcept
{
    // Only a pressure strictly inside 0 ... 1 counts as a pen's and maps linearly onto 0.2 ... 1,
    // so 0.5 gives 0.6. Exactly 0 or 1, or anything outside that range, falls back to the fixed
    // mouse velocity.
    if (pressure > 0.0f && pressure < 1.0f)
        return juce::jlimit (0.15f, 1.0f, juce::jmin (pressure, 1.0f) * 0.8f + 0.2f);

    return kMouseVelocity;
}

//==============================================================================
void PadGridComponent::Pad::mouseEnter (const juce::MouseEvent& e)
{
    // A finger never leaves a pad highlighted, so touches do not hover.
    if (e.source.isTouch())
        return;

    hover = true;
    repaint();
}

void PadGridComponent::Pad::mouseExit (const juce::MouseEvent& e)
{
    if (e.source.isTouch())
        return;

    hover = false;
    repaint();
}

void PadGridComponent::Pad::mouseDown (const juce::MouseEvent& e)
{
    const auto velocity = velocityForPressure (e.pressure);
    // The flash starts at the velocity but never below 0.4, while onHit still receives the true
    // velocity.
    flash = juce::jmax (velocity, kMinimumFlash);
    repaintWithGlow();

    if (onHit != nullptr)
        onHit (index, velocity);

    // A strike that lands during a fade restarts the timer; the flash has already been raised
    // above, so the fade starts over from the new level.
    startTimer (kFlashTickMs);
}

void PadGridComponent::Pad::mouseUp (const juce::MouseEvent&)
{
}

void PadGridComponent::Pad::timerCallback()
{
    // Each tick lowers the flash linearly, and the clamp to 0 keeps getFlash from going negative
    // once the timer stops.
    flash -= kFlashDecayPerTick;

    if (flash <= 0.0f)
    {
        flash = 0.0f;
        stopTimer();
    }

    // Repaints on the final tick as well, so the last trace of the glow is cleared.
    repaintWithGlow();
}

void PadGridComponent::Pad::repaintWithGlow()
{
    // The grid draws the glow around the pad, so the grid repaints everything it can cover.
    if (auto* parent = getParentComponent())
        parent->repaint (getGlowArea());
    else
        repaint();
}

void PadGridComponent::Pad::paint (juce::Graphics& g)
{
    // A clamped copy of the flash used for colour mixing; the flash field itself is left
    // unchanged.
    const auto f = juce::jlimit (0.0f, 1.0f, flash);
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The pad's shading continues the grid's own background gradient at the pad's height.
    auto* parent = getParentComponent();
    // top and extent place the pad within the grid's height, so the panel colour looked up at top
    // / extent and (top + h) / extent matches the background behind it. For example, a 54 px pad
    // at y 48 in a 300 px grid spans 0.16 ... 0.34. Without a parent the pad uses its own height,
    // starting from 0.
    const auto top = parent != nullptr ? (float) getY() : 0.0f;
    const auto extent = (float) juce::jmax (1, parent != nullptr ? parent->getHeight() : getHeight());

    juce::Colour topColour, bottomColour;

    if (auto* lf = dynamic_cast<WhirlyLookAndFeel*> (&getLookAndFeel()))
    {
        topColour = lf->getPanelColour (top / extent).darker (0.16f);
        bottomColour = lf->getPanelColour ((top + h) / extent).darker (0.16f);
    }
    else
    {
        // Without the app's look-and-feel both ends use the same button colour, so the pad is
        // drawn flat.
        topColour = bottomColour = findColour (juce::TextButton::buttonColourId).darker (0.16f);
    }

    if (hover)
    {
        topColour = topColour.brighter (0.16f);
        bottomColour = bottomColour.brighter (0.16f);
    }

    if (f > 0.0f)
    {
        // The accent mix grows slightly faster than the flash and reaches 1 at a flash of about
        // 0.95; a flash of 0.5 mixes in 52.5 % of the accent.
        const auto p = juce::jmin (1.0f, 1.05f * f);
        const auto accent = juce::Colour (kPadAccentColour);
        topColour = topColour.interpolatedWith (accent.brighter (0.06f), p);
        bottomColour = bottomColour.interpolatedWith (accent.darker (0.1f), p);
    }

    g.setGradientFill (juce::ColourGradient (topColour, 0.0f, 0.0f, bottomColour, 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kPadCorner);

    // A name too long for one line goes on two rather than being cut off mid-word.
    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (0.85f));
    // The font follows the pad's height at 16 % but stays within 11 ... 18 px, so a 54 px pad gets
    // 11 px.
    g.setFont (JuceCompat::makeFont (juce::jlimit (11.0f, 18.0f, 0.16f * h)));
    // The text box keeps 8 px insets at the sides and 6 px at top and bottom; jmax keeps its size
    // non-negative for tiny pads.
    g.drawFittedText (label, juce::Rectangle<float> (8.0f, 6.0f, juce::jmax (0.0f, w - 16.0f), juce::jmax (0.0f, h - 12.0f)).toNearestInt(),
                      juce::Justification::centred, 2, 1.0f);
}

//==============================================================================
PadGridComponent::PadGridComponent()
    : padShadow ({ { juce::Colour (0x00000000), kGlowRadius, { 0, 0 }, kGlowSpread } })
{
    // The grid itself ignores clicks but lets its children, the pads and the header, receive them.
    setInterceptsMouseClicks (false, true);

    prevKitButton.setTooltip ("Previous drum kit");
    nextKitButton.setTooltip ("Next drum kit");
    kitLabel.setJustificationType (juce::Justification::centred);
    kitLabel.setColour (juce::Label::textColourId, juce::Colour (kHeaderTextColour));
    kitLabel.setInterceptsMouseClicks (false, false);
    stackVerticallyButton.setTooltip ("Stack pads vertically (swap top / bottom)");
    sideBySideButton.setTooltip ("Place pads side by side (swap left / right)");

    prevKitButton.setComponentID ("prevKit");
    nextKitButton.setComponentID ("nextKit");
    kitLabel.setComponentID ("kitLabel");
    stackVerticallyButton.setComponentID ("stackVertically");
    sideBySideButton.setComponentID ("sideBySide");

    // Each button forwards only when its callback is set, so the owner may assign the callbacks
    // after construction.
    prevKitButton.onClick = [this] { if (onKitStep != nullptr) onKitStep (-1); };
    nextKitButton.onClick = [this] { if (onKitStep != nullptr) onKitStep (1); };
    stackVerticallyButton.onClick = [this] { if (onStackVertically != nullptr) onStackVertically(); };
    sideBySideButton.onClick = [this] { if (onPlaceSideBySide != nullptr) onPlaceSideBySide(); };

    // The header children are added hidden; setHeaderVisible shows them.
    for (auto* child : std::initializer_list<juce::Component*> { &prevKitButton, &nextKitButton, &kitLabel,
                                                                 &stackVerticallyButton, &sideBySideButton })
        addChildComponent (child);

    rebuildPads();
}

PadGridComponent::~PadGridComponent() = default;

void PadGridComponent::rebuildPads()
{
    // Clearing destroys any existing pads first. The 4 x 4 grid gives indices 0 ... 15 as row *
    // cols + column, so index 6 is row 1, column 2, labelled "B3".
    pads.clear();
    pads.reserve ((size_t) (rows * cols));

    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < cols; ++column)
        {
            auto pad = std::make_unique<Pad> (row * cols + column, padLabel (row, column),
                                              [this] (int index, float velocity)
                                              {
                                                  // onPadHit is read at each strike, not when the pad
                                                  // is built, so the owner can set it at any time.
                                                  if (onPadHit != nullptr)
                                                      onPadHit (index, velocity);
                                              });
            addAndMakeVisible (*pad);
            pads.push_back (std::move (pad));
        }
    }
}

juce::String PadGridComponent::padLabel (int row, int column)
{
    // Row letters count from 'A' and column numbers from 1, so row 3, column 0 gives "D1".
    return juce::String::charToString ((juce::juce_wchar) ('A' + row)) + juce::String (column + 1);
}

PadGridComponent::Pad* PadGridComponent::getPad (int index) const noexcept
{
    // Any index outside 0 ... getNumPads() - 1, negative ones included, gives nullptr.
    return juce::isPositiveAndBelow (index, (int) pads.size()) ? pads[(size_t) index].get() : nullptr;
}

//==============================================================================
void PadGridComponent::setKitName (const juce::String& name)
{
    kitLabel.setText (name, juce::dontSendNotification);
}

juce::String PadGridComponent::getKitName() const
{
    return kitLabel.getText();
}

void PadGridComponent::setPadLabels (const juce::StringArray& names)
{
    // Only as many names as there are pads are used: extra names are ignored, and a short list
    // leaves the remaining pads as they are.
    const auto count = juce::jmin ((int) pads.size(), names.size());

    for (int i = 0; i < count; ++i)
        if (names[i].isNotEmpty())
            pads[(size_t) i]->setLabel (names[i]);
}

void PadGridComponent::setHeaderVisible()
{
    // Showing is one-way: a second call does nothing, and no method here hides the header again.
    if (headerVisible)
        return;

    headerVisible = true;

    for (auto* child : std::initializer_list<juce::Component*> { &kitLabel, &prevKitButton, &nextKitButton,
                                                                 &stackVerticallyButton, &sideBySideButton })
        child->setVisible (true);

    // Lays the grid out again at once, because the header now takes height from the pads.
    resized();
}

void PadGridComponent::setSwapIcons()
{
    stackVerticallyButton.setIcon (IconData::swap_vert_svg, IconData::swap_vert_svgSize, juce::Colour (kHeaderTextColour));
    sideBySideButton.setIcon (IconData::swap_horiz_svg, IconData::swap_horiz_svgSize, juce::Colour (kHeaderTextColour));
}

//==============================================================================
void PadGridComponent::resized()
{
    if (pads.empty())
        return;

    // Each dimension loses its margins and is clamped at 0; a zero area leaves every child where
    // it was.
    const auto innerWidth = juce::jmax (0, getWidth() - 2 * kMarginX);
    auto innerHeight = juce::jmax (0, getHeight() - 2 * kMarginY);

    if (innerWidth == 0 || innerHeight == 0)
        return;

    auto top = kMarginY;

    if (headerVisible)
    {
        // The header takes up to 30 px and the gap up to 8 px of what is left. If nothing remains
        // for the pads, the header is laid out but the pads keep their old bounds.
        const auto headerHeight = juce::jmin (innerHeight, kHeaderHeight);
        innerHeight -= headerHeight;
        layoutHeader ({ kMarginX, kMarginY, innerWidth, headerHeight });

        const auto gap = juce::jmin (innerHeight, kGap);
        innerHeight -= gap;

        if (innerHeight <= 0)
            return;

        // For example, a 300 px high grid has 280 px inside; after 30 px of header and 8 px of
        // gap, 242 px remain and the pads start at y 48.
        top = kMarginY + headerHeight + gap;
    }

    // Equal cells share what is left after the cols - 1 gaps. A 400 px wide grid has 376 px
    // inside, giving (376 - 24) / 4 = 88 px cells. Integer division drops any remainder, which
    // stays empty at the right or bottom.
    const auto cellWidth = (innerWidth - kGap * cols + kGap) / cols;
    const auto cellHeight = (innerHeight - kGap * rows + kGap) / rows;

    if (cellWidth <= 0 || cellHeight <= 0)
        return;

    for (auto& pad : pads)
    {
        // A pad's position comes from its index, in row-major order, not from its place in the
        // vector.
        const auto row = pad->getIndex() / cols, column = pad->getIndex() % cols;
        pad->setBounds (kMarginX + column * (cellWidth + kGap), top + row * (cellHeight + kGap), cellWidth, cellHeight);
    }
}

void PadGridComponent::layoutHeader (juce::Rectangle<int> header)
{
    // Left to right: the two swap buttons, then the kit stepper with the kit's name between
    // its buttons and ">" flush with the right edge.
    stackVerticallyButton.setBounds (header.removeFromLeft (34));
    // From the left, the controls take 34 + 4 + 34 + 8 + 40 = 120 px, and ">" takes 40 px at the
    // right. Each removal is capped at what is left, so a header narrower than 160 px leaves the
    // label no width.
    header.removeFromLeft (4);
    sideBySideButton.setBounds (header.removeFromLeft (34));
    header.removeFromLeft (8);
    prevKitButton.setBounds (header.removeFromLeft (40));
    nextKitButton.setBounds (header.removeFromRight (40));
    kitLabel.setBounds (header);
}

void PadGridComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (auto* lf = dynamic_cast<WhirlyLookAndFeel*> (&getLookAndFeel()))
    {
        lf->fillPanelBackground (g, bounds);
    }
    else
    {
        // Without the app's look-and-feel the grid falls back to a translucent rounded panel.
        g.setColour (juce::Colour (kFallbackBackground));
        g.fillRoundedRectangle (bounds, 16.0f);
    }

    // Every pad has the same size and so the same outline: the shadow blurs it once and then
    // only recolours and moves it from pad to pad.
    for (auto& pad : pads)
    {
        const auto level = juce::jmin (pad->getFlash(), 1.0f);

        // Pads with no flash draw no glow.
        if (level <= 0.0f)
            continue;

        const auto path = padOutline (pad->getBounds().toFloat());
        // The glow's alpha is 80 % of the flash, at most 0.85; a mouse strike's 0.9 gives 0.72,
        // which rounds to 184 of 255.
        const auto alpha = juce::jlimit (0.0f, 0.85f, 0.8f * level);
        padShadow.setShadowColour (juce::Colour (kPadAccentColour).withAlpha ((juce::uint8) juce::roundToInt (255.0f * alpha)));

        // An empty outline, as for a pad not yet laid out, is not passed to the shadow.
        if (! path.getBounds().isEmpty())
            padShadow.paintShadows (g, path);
    }
}
