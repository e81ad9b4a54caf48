/*
 * Checks the embedded SVG resources against what the views expect of them. This covers the set of
 * names in IconData, each button icon's viewBox, its single ink and its placement inside
 * IconDrawing's icon frame, and the 228 by 192 box of the two MIDI icons. expectOnlyInk walks an
 * element tree and allows a paint attribute only when it is fill with the given ink.
 * expectCompleteRecolouring parses an icon with that ink swapped for pure green and draws it
 * fitted into squares of several sizes. Any inked pixel with red or blue fails, because it means a
 * shape was drawn in a colour the swap missed.
 */
#include <gtest/gtest.h>

#include "IconData.h"
#include "ui/UiTestHarness.h"
#include "ui/style/IconDrawing.h"

#include <set>

namespace
{
    // Every icon the views use, under its resource name.
    const char* const kFrameIcons[] = {
        "speaker_svg", "speaker_muted_svg", "stop_svg", "undo_svg", "clear_svg",      // track card
        "swap_vert_svg", "swap_horiz_svg",                                             // pad grid
        "play_svg", "fullscreen_svg", "fullscreen_exit_svg", "grid_svg", "pads_svg",   // main window
        "project_svg", "settings_svg",
        "record_svg", "mic_svg", "folder_svg", "import_svg", "export_svg",
    };

    // Kept out of kFrameIcons because they use their own box and a black ink.
    const char* const kMidiIcons[] = { "midi_in_svg", "midi_out_svg" };

    struct Resource
    {
        const char* data = nullptr;
        int size = 0;
    };

    // getNamedResource writes the size into r.size through its reference argument and returns the
    // data, or null for an unknown name.
    Resource getResource (const char* name)
    {
        Resource r;
        r.data = IconData::getNamedResource (name, r.size);
        return r;
    }

    /** Every element's paint attributes, which must all be the one ink (or absent). */
    void expectOnlyInk (const juce::XmlElement& element, const juce::String& ink, const char* name)
    {
        for (auto* attribute : { "fill", "stroke", "style", "opacity", "fill-opacity", "color" })
        {
            if (element.hasAttribute (attribute))
            {
                // Any attribute other than fill fails, and so does a fill with a different value.
                EXPECT_TRUE (juce::StringRef (attribute) == juce::StringRef ("fill")
                             && element.getStringAttribute (attribute) == ink)
                    << name << ": <" << element.getTagName() << " " << attribute << "=\""
                    << element.getStringAttribute (attribute) << "\">";
            }
        }

        // Recurses so that nested groups and paths are held to the same rule.
        for (auto* child : element.getChildIterator())
            expectOnlyInk (*child, ink, name);
    }

    /** Draws the icon recoloured to pure green at side x side pixels: a pixel the recolouring
        missed keeps some red or blue.
    */
    void expectCompleteRecolouring (const char* name, juce::Colour ink, juce::Rectangle<float> frame, int side)
    {
        const auto r = getResource (name);
        const auto drawable = IconDrawing::parseRecoloured (r.data, (size_t) r.size, ink, juce::Colour (0xff00ff00));
        ASSERT_NE (drawable, nullptr) << name;

        const auto image = UiTest::paintWith (side, side, 1.0f, [&] (juce::Graphics& g)
        {
            IconDrawing::drawFitted (g, *drawable, frame, { 0.0f, 0.0f, (float) side, (float) side }, 1.0f);
        });

        const auto inked = UiTest::countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; });
        const auto foreign = UiTest::countPixels (image, [] (juce::Colour c)
        {
            return c.getAlpha() > 0 && (c.getRed() > 0 || c.getBlue() > 0);
        });

        // At least a twelfth of the area must be inked, so an icon that parses but draws almost
        // nothing fails.
        EXPECT_GT (inked, side * side / 12) << name << " at " << side << " px draws almost nothing";
        EXPECT_EQ (foreign, 0) << name << " at " << side << " px";
    }
}

TEST (Icons, EveryIconIsEmbeddedUnderItsNameAndNothingElse)
{
    std::set<juce::String> expected;

    for (auto* name : kFrameIcons)
        expected.insert (name);

    for (auto* name : kMidiIcons)
        expected.insert (name);

    std::set<juce::String> embedded;

    for (int i = 0; i < IconData::namedResourceListSize; ++i)
        embedded.insert (IconData::namedResourceList[i]);

    EXPECT_EQ (embedded, expected);
    // 19 frame icons plus 2 MIDI icons. If either list held a duplicate, the set would be smaller
    // and this check would fail.
    EXPECT_EQ (embedded.size(), 21u);
}

TEST (Icons, TheButtonIconsLieInTheFrameInTheInkTheButtonsReplace)
{
    const auto frame = IconDrawing::getIconFrame();

    for (auto* name : kFrameIcons)
    {
        const auto r = getResource (name);
        ASSERT_NE (r.data, nullptr) << name;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (r.data, r.size));
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_TRUE (xml->hasTagName ("svg")) << name;
        // Every frame icon must share this exact viewBox string, so they all map onto the same
        // frame.
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 -960 960 960") << name;
        EXPECT_EQ (xml->getStringAttribute ("fill"), "#1f1f1f") << name;
        expectOnlyInk (*xml, "#1f1f1f", name);

        const auto drawable = juce::Drawable::createFromImageData (r.data, (size_t) r.size);
        ASSERT_NE (drawable, nullptr) << name;
        const auto bounds = drawable->getDrawableBounds();
        // The drawn bounds must lie inside the frame, and each side must exceed 45% of the
        // frame's, so no icon spills out or shrinks into a corner.
        EXPECT_TRUE (frame.contains (bounds)) << name << ": " << bounds.toString();
        EXPECT_GT (bounds.getWidth(), frame.getWidth() * 0.45f) << name;
        EXPECT_GT (bounds.getHeight(), frame.getHeight() * 0.45f) << name;

        // Recolouring is checked at three sizes, because anti-aliasing differs with scale.
        for (auto side : { 24, 48, 96 })
            expectCompleteRecolouring (name, juce::Colour (IconDrawing::kIconInk), frame, side);
    }
}

TEST (Icons, TheMidiIconsAreBlackIn228By192)
{
    const juce::Rectangle<float> box (0.0f, 0.0f, 228.0f, 192.0f);

    for (auto* name : kMidiIcons)
    {
        const auto r = getResource (name);
        ASSERT_NE (r.data, nullptr) << name;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (r.data, r.size));
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 228 192") << name;
        expectOnlyInk (*xml, "#000000", name);

        const auto drawable = juce::Drawable::createFromImageData (r.data, (size_t) r.size);
        ASSERT_NE (drawable, nullptr) << name;
        // The MIDI icons are checked against their own box rather than IconDrawing's frame.
        EXPECT_TRUE (box.contains (drawable->getDrawableBounds())) << name;

        for (auto side : { 13, 48, 96 })
            expectCompleteRecolouring (name, juce::Colour (0xff000000), box, side);
    }
}
