/*
 * Renders and caches blurred masks of a path and composites them into one image, which each paint
 * draws. paintShadows compares the display scale and the path's shape, moved to the origin, with
 * the last ones. When either differs it renders every layer's mask again, and when a mask or a
 * colour changed it rebuilds the composite. It then draws the composite at the path's current
 * position, scaled back from physical pixels. renderLayer grows the path by its spread, fills it
 * into a mask with room for the blur and blurs it; renderComposite tints each mask into the union
 * of their offset areas.
 */
#include "ui/style/DropShadow.h"

#include "ui/style/StackBlur.h"

#include <cmath>
#include <limits>

namespace
{
    /** Equal within float epsilon relative to the larger magnitude, or within the smallest
        normal float absolutely (so values near 0 compare as equal).
    */
    bool nearlyEqual (float a, float b) noexcept
    {
        // Used for display scales, so a scale that differs only by float rounding does not render
        // the masks again.
        const auto difference = std::abs (a - b);
        return difference < std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    melatonin::internal::CachedShadows::ShadowLayer makeLayer (const melatonin::internal::CachedShadows::ShadowSpec& spec)
    {
        melatonin::internal::CachedShadows::ShadowLayer layer;
        layer.spec = spec;
        return layer;
    }

    /** Rounds to the nearest integer, halves to even. */
    int roundHalfEven (float value) noexcept
    {
        // std::nearbyint follows the current rounding mode, which by default is to nearest with
        // ties to even, so 2.5 gives 2 and 7.5 gives 8.
        return (int) std::nearbyint (value);
    }

    /** The path grown (or shrunk, for a negative spread) by spread on every side of its
        bounding box; a side shrunk below zero collapses to nothing.
    */
    juce::Path spreadPath (const juce::Path& path, int spread)
    {
        auto result = path;

        if (spread == 0)
            return result;

        const auto bounds = path.getBounds();
        const auto grow = (float) spread;

        // Each axis is scaled so the box grows by twice the spread, then shifted so its left edge
        // lands at x - spread. For bounds at x 10, width 20 and spread 5, scaleX is 30 / 20 = 1.5
        // and the shift 10 - 5 - 15 = -10, which maps 10 to 5 and 30 to 35.
        const auto scaleX = juce::jmax (0.0f, bounds.getWidth() + 2.0f * grow) / bounds.getWidth();
        const auto scaleY = juce::jmax (0.0f, bounds.getHeight() + 2.0f * grow) / bounds.getHeight();

        result.applyTransform (juce::AffineTransform (scaleX, 0.0f, bounds.getX() - grow - scaleX * bounds.getX(),
                                                      0.0f, scaleY, bounds.getY() - grow - scaleY * bounds.getY()));
        return result;
    }
}

namespace melatonin::internal
{
//==============================================================================
CachedShadows::CachedShadows (std::initializer_list<ShadowSpec> specs)
{
    for (const auto& spec : specs)
        layers.add (makeLayer (spec));
}

CachedShadows::~CachedShadows() = default;

CachedShadows::ShadowSpec CachedShadows::defaultShadowSpec() const
{
    return {};
}

void CachedShadows::setShadowColour (juce::Colour newColour)
{
    if (layers.isEmpty())
        layers.add (makeLayer (defaultShadowSpec()));

    auto& spec = layers.getReference (0).spec;

    // An unchanged colour leaves needsComposite alone, so setting the same colour on every paint
    // costs nothing.
    if (spec.colour != newColour)
    {
        spec.colour = newColour;
        needsComposite = true;
    }
}

//==============================================================================
void CachedShadows::paintShadows (juce::Graphics& g, const juce::Path& path)
{
    const auto bounds = path.getBounds();

    if (layers.isEmpty() || bounds.getWidth() == 0.0f || bounds.getHeight() == 0.0f)
        return;

    // Physical pixels per logical one: on a display scaled by 2, a path 100 wide makes a mask
    // about 200 wide.
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! nearlyEqual (physicalScale, scale))
    {
        scale = physicalScale;
        needsRender = true;
    }

    auto shape = path;
    // Compared at the origin, a path that only moved from (10, 10) to (40, 10) equals originPath,
    // keeps its masks and is drawn 30 pixels further on.
    shape.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()));

    if (needsRender || shape != originPath)
    {
        originPath = std::move (shape);
        needsRender = true;
    }

    // Only the position may have changed: the masks and the composite stay as they are.
    origin = bounds.getPosition();

    if (needsRender)
    {
        for (auto& layer : layers)
            renderLayer (layer);

        needsRender = false;
        needsComposite = true;
    }

    if (needsComposite)
        renderComposite();

    // The composite is in physical pixels relative to the path's origin: 1 / scale brings it back
    // to logical size, and origin plus compositeOrigin / scale places it. With scale 2, origin
    // (40, 10) and compositeOrigin (-24, -16), it is drawn at (28, 2). Opacity 1 leaves the alpha
    // to the colours baked into it.
    if (composite.isValid() && ! g.isClipEmpty())
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        g.drawImageTransformed (composite,
                                juce::AffineTransform (1.0f / scale, 0.0f, origin.x + (float) compositeOrigin.x / scale,
                                                       0.0f, 1.0f / scale, origin.y + (float) compositeOrigin.y / scale));
    }
}

//==============================================================================
void CachedShadows::renderLayer (ShadowLayer& layer) const
{
    const auto s = scale;
    const auto pathBounds = originPath.getBounds();

    layer.scaledPathBounds = juce::Rectangle<float> (pathBounds.getX() * s, pathBounds.getY() * s,
                                                     pathBounds.getWidth() * s, pathBounds.getHeight() * s)
                                 .getSmallestIntegerContainer();
    layer.scaledRadius = roundHalfEven ((float) layer.spec.radius * s);
    layer.scaledSpread = roundHalfEven ((float) layer.spec.spread * s);
    // The offset is cut toward zero while the radius and spread are rounded: at scale 1.5 an
    // offset of -3 gives -4.5, cut to -4, and a radius of 5 gives 7.5, rounded to 8.
    layer.scaledOffset = { (int) ((float) layer.spec.offset.x * s), (int) ((float) layer.spec.offset.y * s) };

    // The mask reaches past the scaled path bounds by spread plus radius on each side, so the blur
    // fades out inside it: bounds 200 wide with spread 0 and radius 24 give an area from -24, 248
    // wide.
    const auto margin = layer.scaledSpread + layer.scaledRadius;
    const auto& pb = layer.scaledPathBounds;
    juce::Rectangle<int> area (pb.getX() - margin, pb.getY() - margin,
                               juce::jmax (0, pb.getWidth() + 2 * margin),
                               juce::jmax (0, pb.getHeight() + 2 * margin));

    // At a fractional scale the path's edges fall between pixels; one more pixel on every side
    // keeps the blurred edge inside the mask.
    if (! nearlyEqual (s - std::floor (s), 0.0f))
        area = { area.getX() - 1, area.getY() - 1, area.getWidth() + 2, area.getHeight() + 2 };

    layer.shadowBounds = area;
    layer.image = {};

    // A negative spread larger than the radius can leave an empty area; the layer then has no
    // image, and renderComposite skips it.
    if (area.isEmpty())
        return;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);

    {
        juce::Graphics g (mask);
        g.addTransform (juce::AffineTransform::scale (s));
        g.setColour (juce::Colours::white);
        // The graphics is scaled by s, so the spread here stays in logical units and the shift is
        // divided by s to put the area's corner at the mask's (0, 0).
        g.fillPath (spreadPath (originPath, layer.spec.spread),
                    juce::AffineTransform::translation ((float) -area.getX() / s, (float) -area.getY() / s));
    }

    stackBlur (mask, layer.scaledRadius);
    layer.image = mask;
}

void CachedShadows::renderComposite()
{
    // The composite covers the union of all masks at their offsets. compositeOrigin keeps where
    // that union starts relative to the path's origin, and paintShadows uses it to place the
    // image.
    juce::Rectangle<int> area;

    for (const auto& layer : layers)
        if (! layer.shadowBounds.isEmpty())
            area = area.getUnion (layer.shadowBounds + layer.scaledOffset);

    compositeOrigin = area.getPosition();
    needsComposite = false;

    if (area.isEmpty())
    {
        composite = {};
        return;
    }

    composite = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (composite);

    for (const auto& layer : layers)
    {
        if (! layer.image.isValid())
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        g.setColour (layer.spec.colour);
        // With its last argument true, the single-channel mask serves as the alpha of the current
        // colour, so each layer is tinted; later layers are drawn over earlier ones.
        g.drawImageAt (layer.image,
                       layer.shadowBounds.getX() + layer.scaledOffset.x - area.getX(),
                       layer.shadowBounds.getY() + layer.scaledOffset.y - area.getY(),
                       true);
    }
}
}
