/*
 * Tests WhirlyLookAndFeel's palette, panel gradient, button, combo box and tooltip drawing, and
 * LookAndFeelScope's sharing of one instance. Most tests paint with UiTest::paintWith, which runs
 * the drawing callback into an image of the given size and scale, and then check single pixels,
 * ink bounds or counts of matching pixels. Expected colours are exact ARGB values or values
 * derived from them with the same juce::Colour operations. The combo box and scope tests go
 * through LookAndFeelScope, which installs the shared WhirlyLookAndFeel as JUCE's default while
 * any reference to it is held.
 */
#include <gtest/gtest.h>

#include "ui/UiTestHarness.h"
#include "ui/style/JuceCompat.h"
#include "ui/style/LookAndFeelScope.h"

// Each listed ID must have exactly its palette value. The Label text and Slider thumb colours are
// not in the palette, so they must match a fresh LookAndFeel_V4, which shows that the subclass
// overrides only the listed IDs.
TEST (WhirlyLookAndFeel, SetsItsPaletteAndKeepsTheOtherColoursOfItsBase)
{
    const WhirlyLookAndFeel lookAndFeel;
    const juce::LookAndFeel_V4 base;

    struct Case { int id; juce::uint32 argb; };
    const Case cases[] = {
        { WhirlyLookAndFeel::panelColourId, 0xff161b27 },
        { juce::TextButton::buttonColourId, 0xff1e2430 },
        { juce::TextButton::buttonOnColourId, 0xff2c3547 },
        { juce::TextButton::textColourOffId, 0xffd7d8e2 },
        { juce::TextButton::textColourOnId, 0xffffffff },
        { juce::ComboBox::backgroundColourId, 0xff1e2430 },
        { juce::ComboBox::textColourId, 0xffc9ced8 },
        { juce::ComboBox::arrowColourId, 0xff8d96a7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id), juce::Colour (c.argb)) << std::hex << c.id;

    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), base.findColour (juce::Label::textColourId));
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), base.findColour (juce::Slider::thumbColourId));
}

// getPanelColour takes a proportion down the panel, with 0 at the top and 1 at the bottom; -1 and
// 2 must clamp to those ends.
TEST (WhirlyLookAndFeel, ThePanelGradientRunsFromTopToBottomColourAndClampsOutside)
{
    const WhirlyLookAndFeel lookAndFeel;

    EXPECT_EQ (lookAndFeel.getPanelColour (0.0f), juce::Colour (0xff272b37));
    EXPECT_EQ (lookAndFeel.getPanelColour (1.0f), juce::Colour (0xff141823));
    EXPECT_EQ (lookAndFeel.getPanelColour (-1.0f), lookAndFeel.getPanelColour (0.0f));
    EXPECT_EQ (lookAndFeel.getPanelColour (2.0f), lookAndFeel.getPanelColour (1.0f));

    // Filled over a rectangle, the gradient meets those colours at its top and bottom rows.
    const auto image = UiTest::paintWith (100, 200, 1.0f, [&] (juce::Graphics& g)
    {
        lookAndFeel.fillPanelBackground (g, { 0.0f, 0.0f, 100.0f, 200.0f });
    });

    // A tolerance of one step per channel is allowed because the sampled pixel rows are half a row
    // inside the gradient's ends.
    EXPECT_TRUE (UiTest::isClose (image.getPixelAt (50, 0), juce::Colour (0xff272b37), 1));
    EXPECT_TRUE (UiTest::isClose (image.getPixelAt (50, 199), juce::Colour (0xff141823), 1));
    // A transparent pixel at (1, 1) shows that the fill is a rounded rectangle, not the full
    // rectangle.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);     // outside the rounded corner
}

// When a button is both highlighted and down, it takes the darker colour, so down wins. The centre
// pixel must match the derived colour exactly.
TEST (WhirlyLookAndFeel, ButtonBackgroundsDarkenWhenDownAndBrightenWhenHighlighted)
{
    WhirlyLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setSize (80, 30);

    struct Case { bool highlighted, down; juce::Colour expected; };
    const auto base = juce::Colour (0xff406080);
    const Case cases[] = {
        { false, false, base },
        { true, false, base.brighter (0.08f) },
        { false, true, base.darker (0.18f) },
        { true, true, base.darker (0.18f) },
    };

    for (const auto& c : cases)
    {
        const auto image = UiTest::paintWith (80, 30, 1.0f, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawButtonBackground (g, button, base, c.highlighted, c.down);
        });

        EXPECT_EQ (image.getPixelAt (40, 15), c.expected) << c.highlighted << c.down;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);     // rounded corner, no outline
    }

    // With a width of 0, drawButtonBackground must leave the image untouched.
    button.setSize (0, 30);
    const auto empty = UiTest::paintWith (80, 30, 1.0f, [&] (juce::Graphics& g)
    {
        lookAndFeel.drawButtonBackground (g, button, base, false, false);
    });
    EXPECT_EQ (UiTest::inkBounds (empty), juce::Rectangle<int>());
}

// The red background set on the box must be ignored: the pixel at (10, 3) is the palette's combo
// box background. The green text colour set on the box is honoured.
TEST (WhirlyLookAndFeel, ComboBoxesKeepTheLookAndFeelBackgroundButHonourTheirOwnTextColour)
{
    const juce::SharedResourcePointer<LookAndFeelScope> scope;

    juce::ComboBox box;
    box.setBounds (0, 0, 200, 28);
    box.setTextWhenNothingSelected ("Source");
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xff00ff00));

    const auto image = UiTest::paintComponent (box);

    EXPECT_EQ (image.getPixelAt (10, 3), juce::Colour (0xff1e2430));

    // The placeholder text is drawn from x = 22 in the box's green at half alpha.
    const auto textInk = UiTest::countPixels (image, [] (juce::Colour c) { return c.getGreen() > 0x60 && c.getRed() < 0x50; });
    // Fewer than 11 strongly green pixels would mean the box's own text colour was not used.
    EXPECT_GT (textInk, 10);

    juce::Colour brightest;

    // Scans the label's area for the greenest pixel. Anti-aliased edges are fainter, so this finds
    // the full-strength text colour.
    for (int x = 22; x < 80; ++x)
        for (int y = 0; y < 28; ++y)
            if (image.getPixelAt (x, y).getGreen() > brightest.getGreen())
                brightest = image.getPixelAt (x, y);

    // A colour of 0x80 alpha is half alpha; overlaid on the opaque background, it gives the colour
    // the brightest text pixel should have.
    const auto halfGreenOverBackground = juce::Colour (0xff1e2430).overlaidWith (juce::Colour (0x8000ff00));
    EXPECT_TRUE (UiTest::isClose (brightest, halfGreenOverBackground, 2)) << brightest.toDisplayString (true);

    // The label sits at (22, 1) with the combo box font.
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // The label is the box's first child, and its bounds and font height are fixed by the
    // look-and-feel, not by the box.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (22, 1, 160, 26));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f);
}

// drawComboBox is given a zero height, then a zero width, with a 200 x 28 canvas. Both times it
// must draw nothing.
TEST (WhirlyLookAndFeel, ComboBoxesOfNoSizeDrawNothing)
{
    WhirlyLookAndFeel lookAndFeel;
    juce::ComboBox box;

    for (const auto size : { juce::Point<int> (200, 0), juce::Point<int> (0, 28) })
    {
        const auto image = UiTest::paintWith (200, 28, 1.0f, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawComboBox (g, size.x, size.y, false, 0, 0, 0, 0, box);
        });

        EXPECT_EQ (UiTest::inkBounds (image), juce::Rectangle<int>());
    }
}

TEST (WhirlyLookAndFeel, TooltipsAreDrawnInThePaletteBesideThePointerAndInsideTheirArea)
{
    WhirlyLookAndFeel lookAndFeel;
    const juce::String tip ("Clear all tracks (hold)");
    const juce::Rectangle<int> area (0, 0, 800, 600);

    // Beside the pointer, towards the middle of the area, never over the pointer nor outside.
    for (const auto pointer : { juce::Point<int> (10, 10), juce::Point<int> (790, 590), juce::Point<int> (400, 300),
                                juce::Point<int> (799, 0), juce::Point<int> (0, 599) })
    {
        // The pointers cover both extreme corners, the centre and the two other corners, so the
        // tooltip must flip sides to stay inside the 800 x 600 area.
        const auto bounds = lookAndFeel.getTooltipBounds (tip, pointer, area);
        EXPECT_TRUE (area.contains (bounds)) << pointer.toString();
        EXPECT_FALSE (bounds.contains (pointer)) << pointer.toString();
    }

    // The tooltip window is opaque: the tip covers all of it, in the palette's colours.
    const auto tipBounds = lookAndFeel.getTooltipBounds (tip, { 10, 10 }, area);
    const juce::Point<int> size (tipBounds.getWidth(), tipBounds.getHeight());
    const auto image = UiTest::paintWith (size.x, size.y, 1.0f, [&] (juce::Graphics& g)
    {
        lookAndFeel.drawTooltip (g, tip, size.x, size.y);
    });

    EXPECT_EQ (UiTest::countPixels (image, [] (juce::Colour c) { return c.getAlpha() < 255; }), 0);
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colour (0xff1e2430));
    // The pixel at the middle of the left edge and the pixel at the top-right corner both have the
    // outline colour, so the outline reaches the corners without rounding.
    EXPECT_EQ (image.getPixelAt (0, size.y / 2), juce::Colour (0xff3a4558));
    EXPECT_EQ (image.getPixelAt (size.x - 1, 0), juce::Colour (0xff3a4558));
    EXPECT_GT (UiTest::countPixels (image, [] (juce::Colour c) { return UiTest::isClose (c, juce::Colour (0xffd7d8e2), 8); }), 20);

    // The text fits on one line with its margins.
    EXPECT_GE (size.x, (int) JuceCompat::getStringWidth (JuceCompat::makeFont (14.0f), tip) + 20);
    EXPECT_LT (size.y, 40);
}

// The first pointer creates the scope and installs its look-and-feel as the default. A second
// pointer shares the same object, which the reference count of 2 shows.
TEST (LookAndFeelScope, EditorsShareOneLookAndFeelThatLastsUntilTheLastOneCloses)
{
    auto first = std::make_unique<juce::SharedResourcePointer<LookAndFeelScope>>();
    auto* const installed = &(*first)->lookAndFeel;
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);

    auto second = std::make_unique<juce::SharedResourcePointer<LookAndFeelScope>>();
    EXPECT_EQ (&(*second)->lookAndFeel, installed);
    EXPECT_EQ (second->getReferenceCount(), 2);

    first.reset();
    // Releasing one of two references leaves the installed default in place.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);

    // A component that sets no look-and-feel draws with the shared one.
    juce::Component component;
    EXPECT_NE (dynamic_cast<WhirlyLookAndFeel*> (&component.getLookAndFeel()), nullptr);

    second.reset();
    // Once the last reference goes, the default is no longer a WhirlyLookAndFeel.
    EXPECT_EQ (dynamic_cast<WhirlyLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
