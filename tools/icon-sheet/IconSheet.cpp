// Renders every embedded icon, recoloured as the views recolour it, at 24, 48 and 96 pixels
// into one PNG contact sheet, to review the icon set by eye.
//
//     WhirliganderIconSheet OUTPUT.png

#include <juce_gui_basics/juce_gui_basics.h>

#include "IconData.h"
#include "ui/style/IconDrawing.h"
#include "ui/style/JuceCompat.h"

#include <iostream>

namespace
{
    constexpr int kColumns = 3;
    constexpr int kCellWidth = 330;
    constexpr int kCellHeight = 150;
    constexpr int kMargin = 16;
    const int kSizes[] = { 24, 48, 96 };

    const juce::Colour kBackground { 0xff161b27 };
    const juce::Colour kButtonIconColour { 0xffd7d8e2 };   // IconButton's default
    const juce::Colour kMidiIconColour { 0xffc4cad6 };     // the track card's

    // Names with the "midi_" prefix are drawn in the track card's colour, parsed with black as the
    // ink, and fitted from a fixed 228 by 192 frame rather than the shared icon frame.
    bool isMidiIcon (const juce::String& name)
    {
        return name.startsWith ("midi_");
    }

    void drawCell (juce::Graphics& g, const juce::String& name, juce::Rectangle<int> cell)
    {
        int size = 0;
        // The resource is looked up by name, and size receives its byte count.
        const auto* data = IconData::getNamedResource (name.toRawUTF8(), size);
        const auto midi = isMidiIcon (name);

        // Each icon is parsed with an ink colour and the colour its view uses: black and the track
        // card's colour for MIDI icons, the shared icon ink and IconButton's colour for the rest.
        const auto drawable = IconDrawing::parseRecoloured (data, (size_t) size,
                                                            juce::Colour (midi ? 0xff000000 : IconDrawing::kIconInk),
                                                            midi ? kMidiIconColour : kButtonIconColour);
        const auto source = midi ? juce::Rectangle<float> (0.0f, 0.0f, 228.0f, 192.0f) : IconDrawing::getIconFrame();

        g.setColour (kBackground.brighter (0.15f));
        g.fillRoundedRectangle (cell.toFloat().reduced (4.0f), 8.0f);

        g.setColour (juce::Colour (0xffc9ced8));
        g.setFont (JuceCompat::makeFont (14.0f));
        // An icon that fails to parse still gets its cell and name, with a note, but its sizes are
        // skipped below.
        g.drawText (name + (drawable == nullptr ? "  (does not parse)" : ""),
                    cell.withTrimmedLeft (14).removeFromTop (28), juce::Justification::centredLeft, true);

        if (drawable == nullptr)
            return;

        auto x = (float) cell.getX() + 14.0f;
        // All three sizes stand on one baseline 14 pixels above the cell's bottom, so they grow
        // upward. In the first row this is 16 + 150 - 14 = 152.
        const auto baseline = (float) cell.getBottom() - 14.0f;

        for (auto side : kSizes)
        {
            const juce::Rectangle<float> target (x, baseline - (float) side, (float) side, (float) side);

            // The square each size is fitted into, faintly, so that margins can be judged.
            g.setColour (juce::Colours::white.withAlpha (0.06f));
            g.fillRect (target);

            IconDrawing::drawFitted (g, *drawable, source, target, 1.0f);
            // The squares take 14 + 24 + 28 + 48 + 28 + 96 = 238 of the cell's 330 pixels.
            x += (float) side + 28.0f;
        }
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: WhirliganderIconSheet OUTPUT.png\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray names;

    for (int i = 0; i < IconData::namedResourceListSize; ++i)
        names.add (IconData::namedResourceList[i]);

    // The sort is case-sensitive, which keeps the "midi_" icons together.
    names.sort (false);

    // This is ceiling division, so seven icons make (7 + 2) / 3 = 3 rows, and the sheet is 32 +
    // 450 = 482 pixels high.
    const auto rows = (names.size() + kColumns - 1) / kColumns;
    juce::Image sheet (juce::Image::ARGB, kMargin * 2 + kColumns * kCellWidth, kMargin * 2 + rows * kCellHeight, true);

    {
        juce::Graphics g (sheet);
        g.fillAll (kBackground);

        // Icon i goes to column i % 3 and row i / 3. Icon 4 lands at (346, 166).
        for (int i = 0; i < names.size(); ++i)
            drawCell (g, names[i], { kMargin + (i % kColumns) * kCellWidth, kMargin + (i / kColumns) * kCellHeight,
                                     kCellWidth, kCellHeight });
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    // FileOutputStream appends to an existing file, so the old file is deleted first; otherwise
    // stale bytes would follow the new PNG.
    output.deleteFile();
    juce::FileOutputStream stream (output);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (sheet, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << " (" << names.size() << " icons)\n";
    return 0;
}
