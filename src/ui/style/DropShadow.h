#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace melatonin
{
namespace internal
{
    //==============================================================================
    /** Soft, coloured shadows of a path, cached so that a shadow is blurred once and then only
        recoloured, moved or redrawn.

        Each shadow layer keeps a single-channel mask of the path, grown or shrunk by its spread
        and stack-blurred with its radius, rendered in physical pixels for the display scale of
        the graphics context it was last painted into. All layers are painted together, in
        their colours and at their offsets, into one ARGB composite, which is what each paint
        draws. The masks are rendered again only when the path's shape or the display scale
        changes; the composite only when a mask or a colour changes; a path that only moved
        draws the same composite at its new place.

        Message thread only (called from paint()).
    */
    class CachedShadows
    {
    public:
        /** One shadow's parameters, in logical pixels. */
        struct ShadowSpec
        {
            juce::Colour colour { 0xff000000 };
            int radius = 1;                 ///< blur radius
            juce::Point<int> offset;        ///< where the shadow lies relative to the path
            int spread = 0;                 ///< growth of the path on every side (negative: shrink)
            bool inner = false;             ///< an inner shadow; not supported, drawn as a drop shadow
        };

        /** One shadow with its rendered mask; all geometry in physical pixels. */
        struct ShadowLayer
        {
            ShadowSpec spec;
            juce::Image image;                    ///< the blurred mask; null until rendered or when empty
            juce::Rectangle<int> shadowBounds;    ///< the mask's area relative to the path's origin
            juce::Rectangle<int> scaledPathBounds;
            int scaledRadius = 0, scaledSpread = 0;
            juce::Point<int> scaledOffset;
        };

        /** One layer for each shadow given, in order, none rendered yet. */
        CachedShadows (std::initializer_list<ShadowSpec> specs);
        virtual ~CachedShadows();

        /** The shadow added when a colour is set on an object without shadows: opaque black,
            radius 1, no offset, no spread.
        */
        virtual ShadowSpec defaultShadowSpec() const;

        //==============================================================================
        /** Gives the first shadow a new colour; the next paint repaints the composite but
            keeps the blurred masks.
        */
        void setShadowColour (juce::Colour newColour);

        /** Draws the shadows of the path (in g's logical coordinates). Hand in the same path as
            long as its shape is unchanged; only its position may move. An empty path draws
            nothing and changes nothing.
        */
        void paintShadows (juce::Graphics& g, const juce::Path& path);

        //==============================================================================
        /** The layers with their rendered masks, in order. */
        const juce::Array<ShadowLayer>& getLayers() const noexcept      { return layers; }

        /** The composite of all layers in physical pixels; null until painted. */
        const juce::Image& getComposite() const noexcept                { return composite; }

        /** The display scale the masks were last rendered for. */
        float getScale() const noexcept                                 { return scale; }

    private:
        void renderLayer (ShadowLayer& layer) const;
        void renderComposite();

        juce::Path originPath;
        juce::Point<float> origin;
        juce::Image composite;
        juce::Point<int> compositeOrigin;
        juce::Array<ShadowLayer> layers;
        bool needsRender = true;
        bool needsComposite = true;
        float scale = 1.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedShadows)
    };
}

//==============================================================================
/** A cached drop shadow (or several stacked ones) of a path; see internal::CachedShadows.

    @code
    melatonin::DropShadow shadow { { juce::Colour (0x40000000), 12, { 0, 4 }, 0 } };
    shadow.paintShadows (g, cardPath);   // in paint()
    @endcode
*/
class DropShadow : public internal::CachedShadows
{
public:
    DropShadow (std::initializer_list<ShadowSpec> specs) : CachedShadows (specs) {}
};
}
