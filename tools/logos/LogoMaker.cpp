// Draws the product's two logos into PNG files with transparency:
//
//     WhirliganderLogoMaker OUTPUT_FOLDER            writes wordmark.png and round_mark.png
//     WhirliganderLogoMaker OUTPUT_FOLDER --check    writes nothing; exits 1 when a file there
//                                                    differs from what would be written
//
// The round mark (319 x 319) is a whirligig: three crescent blades swirling round a hub on a
// dark disc. The wordmark (675 x 112) is the same mark, small, beside the name "Whirligander"
// set from the outlines of DejaVu Sans Bold (read from the font file, so no other font can
// stand in for it), with the dots of its two i's in the pads' amber. Everything is drawn
// with JUCE's own software renderer, so the output is the same on every run.

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
    const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

    const juce::Colour kBladeColours[] = { juce::Colour (0xffe3a55f),     // amber, the pads' accent
                                           juce::Colour (0xffe0607e),     // rose
                                           juce::Colour (0xff6f7bd0) };   // indigo
    const juce::Colour kDiscCentre { 0xff273043 }, kDiscEdge { 0xff10141d };
    const juce::Colour kTextTop { 0xfff5f7fb }, kTextBottom { 0xffc3cad8 };

    //==============================================================================
    juce::Path circle (juce::Point<float> centre, float radius)
    {
        juce::Path path;
        path.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
        return path;
    }

    /** The whirligig: a dark disc of the given radius with a faint rim, three blades and a hub. */
    void drawMark (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        const juce::ColourGradient discFill (kDiscCentre, centre.x - 0.3f * radius, centre.y - 0.35f * radius,
                                             kDiscEdge, centre.x + 0.6f * radius, centre.y + 0.9f * radius, true);
        g.setGradientFill (discFill);
        g.fillPath (circle (centre, radius));

        const auto rimWidth = juce::jmax (1.0f, 0.02f * radius);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.strokePath (circle (centre, radius - rimWidth / 2.0f), juce::PathStrokeType (rimWidth));

        // Three blades swirl round the centre. Blade k lies between two half circles, each
        // with its diameter on a radius of the swirl, from the centre to the rim: its own,
        // which bulges backwards out of its sector, and the next blade's, which bulges into
        // it; the rim closes it. Angles are JUCE's: clockwise from twelve o'clock.
        const auto swirlRadius = 0.84f * radius;
        const auto half = swirlRadius / 2.0f;
        const auto pi = juce::MathConstants<float>::pi;

        auto rimAngle = [pi] (int k) { return 2.0f * pi * (float) k / 3.0f; };
        auto pointAt = [] (juce::Point<float> c, float r, float angle)
        {
            return c + juce::Point<float> (std::sin (angle), -std::cos (angle)) * r;
        };

        for (int k = 0; k < 3; ++k)
        {
            const auto from = rimAngle (k), to = rimAngle (k + 1);
            const auto ownCentre = pointAt (centre, half, from), nextCentre = pointAt (centre, half, to);

            juce::Path blade;
            blade.startNewSubPath (centre);
            blade.addCentredArc (ownCentre.x, ownCentre.y, half, half, 0.0f, from + pi, from + 2.0f * pi);
            blade.addCentredArc (centre.x, centre.y, swirlRadius, swirlRadius, 0.0f, from, to);
            blade.addCentredArc (nextCentre.x, nextCentre.y, half, half, 0.0f, to + 2.0f * pi, to + pi);
            blade.closeSubPath();

            // Bright at the blade's outer edge, deeper towards the hub.
            const auto tip = pointAt (centre, swirlRadius, from + pi / 3.0f);
            g.setGradientFill (juce::ColourGradient (kBladeColours[k].brighter (0.2f), tip.x, tip.y,
                                                     kBladeColours[k].darker (0.3f), centre.x, centre.y, false));
            g.fillPath (blade);
        }

        // A thin cut of the disc's colour along each blade's leading edge keeps them apart.
        const auto gap = 0.035f * radius;

        for (int k = 0; k < 3; ++k)
        {
            const auto from = rimAngle (k);
            const auto ownCentre = pointAt (centre, half, from);
            juce::Path edge;
            edge.addCentredArc (ownCentre.x, ownCentre.y, half, half, 0.0f, from + pi, from + 2.0f * pi, true);
            g.setGradientFill (discFill);
            g.strokePath (edge, juce::PathStrokeType (gap, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }

        // The hub the blades turn on.
        const auto hubRadius = 0.12f * radius;
        g.setColour (kDiscEdge);
        g.fillPath (circle (centre, hubRadius + gap));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff1f3f8), centre.x, centre.y - hubRadius,
                                                 juce::Colour (0xffaab4c4), centre.x, centre.y + hubRadius, false));
        g.fillPath (circle (centre, hubRadius));
    }

    //==============================================================================
    /** The closed outlines that make up a path, each as a path of its own. */
    juce::Array<juce::Path> splitSubPaths (const juce::Path& source)
    {
        juce::Array<juce::Path> parts;
        juce::Path::Iterator it (source);

        while (it.next())
        {
            using Type = juce::Path::Iterator::PathElementType;

            if (it.elementType == Type::startNewSubPath)
            {
                parts.add ({});
                parts.getReference (parts.size() - 1).startNewSubPath (it.x1, it.y1);
                continue;
            }

            if (parts.isEmpty())
                continue;

            auto& part = parts.getReference (parts.size() - 1);

            switch (it.elementType)
            {
                case Type::lineTo:          part.lineTo (it.x1, it.y1); break;
                case Type::quadraticTo:     part.quadraticTo (it.x1, it.y1, it.x2, it.y2); break;
                case Type::cubicTo:         part.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
                case Type::closePath:       part.closeSubPath(); break;
                case Type::startNewSubPath: break;
            }
        }

        return parts;
    }

    juce::Typeface::Ptr loadTypeface()
    {
        juce::MemoryBlock data;

        if (! juce::File (kFontFile).loadFileAsData (data) || data.isEmpty())
            return nullptr;

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    /** The name in the given typeface, with the outlines of the i's dots kept apart. */
    struct Lettering
    {
        juce::Path letters, dots;
        float capHeight = 0.0f;    // height of the "W" above the baseline, which is at y = 0
    };

    Lettering setName (juce::Typeface::Ptr typeface)
    {
        const juce::Font font (typeface);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withHeight (100.0f), "Whirligander", 0.0f, 0.0f);

        Lettering result;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            juce::Path outline;
            glyph.createPath (outline);

            if (i == 0)
                result.capHeight = -outline.getBounds().getY();

            if (glyph.getCharacter() != 'i')
            {
                result.letters.addPath (outline);
                continue;
            }

            // The dot of an i is its outline that lies highest.
            auto parts = splitSubPaths (outline);
            int dot = 0;

            for (int p = 1; p < parts.size(); ++p)
                if (parts[p].getBounds().getY() < parts[dot].getBounds().getY())
                    dot = p;

            for (int p = 0; p < parts.size(); ++p)
                (p == dot ? result.dots : result.letters).addPath (parts[p]);
        }

        return result;
    }

    //==============================================================================
    juce::Image makeRoundMark()
    {
        juce::Image image (juce::Image::ARGB, 319, 319, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        drawMark (g, { 159.5f, 159.5f }, 157.0f);
        return image;
    }

    juce::Image makeWordmark (juce::Typeface::Ptr typeface)
    {
        constexpr int width = 675, height = 112;
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        drawMark (g, { 56.0f, 56.0f }, 52.0f);

        // The name fills the rest of the width; its capitals are centred on the mark, and the
        // descender of the g hangs below.
        auto lettering = setName (typeface);
        const auto left = 126.0f, right = (float) width - 4.0f;
        const auto inkWidth = lettering.letters.getBounds().getUnion (lettering.dots.getBounds()).getWidth();
        const auto scale = juce::jmin ((right - left) / inkWidth, 60.0f / lettering.capHeight);
        const auto baseline = 56.0f + scale * lettering.capHeight / 2.0f;
        const auto placement = juce::AffineTransform::translation (-lettering.letters.getBounds().getX(), 0.0f)
                                   .scaled (scale)
                                   .translated (left, baseline);

        lettering.letters.applyTransform (placement);
        lettering.dots.applyTransform (placement);

        const auto capTop = baseline - scale * lettering.capHeight;
        g.setGradientFill (juce::ColourGradient (kTextTop, 0.0f, capTop, kTextBottom, 0.0f, baseline, false));
        g.fillPath (lettering.letters);
        g.setColour (kBladeColours[0]);
        g.fillPath (lettering.dots);

        return image;
    }

    //==============================================================================
    /** The image as the PNG file holds it: encoded and decoded again. */
    juce::Image throughPng (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        return juce::PNGImageFormat().decodeImage (in);
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2 || (argc == 3 && juce::String (argv[2]) != "--check") || argc > 3)
    {
        std::cerr << "usage: WhirliganderLogoMaker OUTPUT_FOLDER [--check]\n";
        return 2;
    }

    const auto typeface = loadTypeface();

    if (typeface == nullptr)
    {
        std::cerr << "cannot read the font " << kFontFile << " (Debian package fonts-dejavu-core)\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const bool check = argc == 3;

    const std::pair<const char*, juce::Image> logos[] = { { "wordmark.png", makeWordmark (typeface) },
                                                          { "round_mark.png", makeRoundMark() } };
    int failures = 0;

    for (const auto& [name, image] : logos)
    {
        const auto file = folder.getChildFile (name);

        if (check)
        {
            if (! samePixels (throughPng (image), juce::ImageFileFormat::loadFrom (file)))
            {
                std::cerr << file.getFullPathName() << " differs from what the generator draws\n";
                ++failures;
            }
        }
        else if (! (folder.createDirectory().wasOk() && writePng (image, file)))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    }

    return failures == 0 ? 0 : 1;
}
