/*
 * Checks how TrackControlComponent paints, by reading pixels back from rendered images. The
 * fixture sizes a ProbedCard to 242 x 400. Each test sets a TrackStatus built by statusIn, renders
 * the card at scale 1 or 2, and samples pixels in logical coordinates through ringPoint, pixelAt
 * and countIn. Expected colours come from TrackCardText::getStateColour, blended with the ring's
 * track colour where the arc overlies it. One card is reused across cases, so each case sets its
 * status before painting. The last test replays only the areas a status tick asks to repaint and
 * requires the result to match a full paint.
 */
#include <gtest/gtest.h>

#include "ui/RepaintRecorder.h"
#include "ui/UiTestHarness.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/views/TrackCardText.h"
#include "ui/views/TrackControlComponent.h"

#include <cmath>

namespace
{
    // The colour of the unfilled part of the ring, and the base that arcColour blends the state
    // colour onto.
    const juce::Colour kRingTrack { 0xff2a303c };
    // The colour the source and MIDI routing icons must be drawn in, checked with a tolerance of
    // 8.
    const juce::Colour kRoutingIcon { 0xffc4cad6 };

    /** A card that lets the tests ask what its card base is given. */
    class ProbedCard : public TrackControlComponent
    {
    public:
        // Only drawing is tested, so the card is built with index 0 and a default second argument;
        // the using-declarations make the two protected accessors callable here.
        ProbedCard() : TrackControlComponent (0, {}) {}

        using TrackControlComponent::getCutoutBounds;
        using TrackControlComponent::getGlowColour;
    };

    class TrackCardDrawingTest : public ::testing::Test
    {
    protected:
        TrackCardDrawingTest()
        {
            // The fixed sample points in the tests, such as (35, 38) for the title dot, and every
            // ringPoint result depend on this size.
            card.setSize (242, 400);     // ring (46, 105, 150, 150)
            card.setVisible (true);
        }

        // Seconds are set only when progress is positive, so a zero-progress status also has zero
        // time and the card has no time text to draw.
        static TrackStatus statusIn (int state, float progress = 0.25f)
        {
            TrackStatus s;
            s.state = state;
            s.progress = progress;
            s.seconds = progress > 0.0f ? 2.0f : 0.0f;
            return s;
        }

        // Returns an image in physical pixels, so at scale 2 it is twice the card's logical size.
        juce::Image paint (float scale = 1.0f)        { return UiTest::paintComponent (card, scale); }

        /** The point of the ring's circle at an angle in degrees clockwise from 12 o'clock. */
        juce::Point<int> ringPoint (float degrees) const
        {
            // For the 150 px ring the radius is (150 - 16) / 2 = 67 and the centre is (121, 180).
            const auto ring = card.getRingBounds().toFloat();
            const auto radius = (ring.getWidth() - 16.0f) / 2.0f;
            const auto angle = juce::degreesToRadians (degrees);
            // The -0.5 turns a continuous coordinate into the index of the pixel whose centre is
            // nearest. At 45 degrees: x = 121 + 47.38 - 0.5 rounds to 168, and y = 180 - 47.38 -
            // 0.5 rounds to 132.
            return { juce::roundToInt (ring.getCentreX() + radius * std::sin (angle) - 0.5f),
                     juce::roundToInt (ring.getCentreY() - radius * std::cos (angle) - 0.5f) };
        }

        static juce::Colour arcColour (int state)
        {
            // The expected arc pixel is the state colour at alpha 0xf2 composited over the track
            // colour, which assumes the arc is drawn on top of the track.
            return kRingTrack.overlaidWith (TrackCardText::getStateColour (state).withAlpha ((juce::uint8) 0xf2));
        }

        // Keeps the shared look-and-feel alive while the fixture exists; it must be constructed
        // before the card, which is why it is declared first.
        juce::SharedResourcePointer<LookAndFeelScope> scope;
        ProbedCard card;
    };

    /** Pixels of the image (physical) inside a logical rectangle for which the predicate holds. */
    int countIn (const juce::Image& image, float scale, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate)
    {
        // Scales the logical area and rounds it outward; for example (10, 10, 5, 5) at scale 2
        // becomes (20, 20, 10, 10) in the image.
        const auto physical = (area.toFloat() * scale).getSmallestIntegerContainer();
        return UiTest::countPixels (image.getClippedImage (physical), predicate);
    }
}

//==============================================================================
TEST_F (TrackCardDrawingTest, EveryStateShowsItsColourInTheDotAndTheArc)
{
    // The value 9 is outside the named states, so the fallback colour must also appear in both the
    // dot and the arc.
    const int states[] = { TrackStatus::Empty, TrackStatus::Armed, TrackStatus::Recording, TrackStatus::Overdub,
                           TrackStatus::Playing, TrackStatus::Stopped, 9 };
    const auto columns = (int) std::size (states);

    for (auto scale : { 1.0f, 2.0f })
    {
        // One sheet of all states, looked at while writing this card and kept up to date:
        // WHIRLIGANDER_SNAPSHOT_DIR=/tmp build/tests/WhirliganderTests --gtest_filter='TrackCardDrawing*'
        auto sheet = UiTest::paintWith (card.getWidth() * columns, card.getHeight(), scale, [] (juce::Graphics& g)
                                        { g.fillAll (juce::Colour (0xff0d1017)); });

        // Each column repaints the same card with a new state and then copies the image into the
        // sheet.
        for (int column = 0; column < columns; ++column)
        {
            const auto state = states[column];
            card.setStatus (statusIn (state));
            const auto image = paint (scale);
            // Converts a logical point into the physical image for the current scale before
            // sampling it.
            const auto at = [&] (juce::Point<int> p) { return UiTest::pixelAt (image, scale, p.x, p.y); };
            SCOPED_TRACE ("state " + juce::String (state) + " at scale " + juce::String (scale));

            // The dot of the title row and the arc drawn so far (a quarter) in the state's
            // colour, the rest of the ring in the track colour.
            EXPECT_TRUE (UiTest::isClose (at ({ 35, 38 }), TrackCardText::getStateColour (state), 2)) << at ({ 35, 38 }).toDisplayString (true);
            // statusIn's default progress of 0.25 fills the arc to 90 degrees, so 45 degrees lies
            // inside the arc while 180 and 300 lie on the bare track.
            EXPECT_TRUE (UiTest::isClose (at (ringPoint (45.0f)), arcColour (state), 3)) << at (ringPoint (45.0f)).toDisplayString (true);
            EXPECT_TRUE (UiTest::isClose (at (ringPoint (180.0f)), kRingTrack, 2));
            EXPECT_TRUE (UiTest::isClose (at (ringPoint (300.0f)), kRingTrack, 2));

            juce::Graphics g (sheet);
            // The column offset is scaled because the sheet is in physical pixels; column 2 at
            // scale 2 is placed at x = 2 * 242 * 2 = 968.
            g.drawImageAt (image, juce::roundToInt ((float) (column * card.getWidth()) * scale), 0);
        }

        // The sheet is written only when the snapshot folder variable is set, with one file per
        // scale.
        if (const auto* folder = std::getenv ("WHIRLIGANDER_SNAPSHOT_DIR"))
            UiTest::savePng (sheet, juce::File (folder).getChildFile ("track-card-states@" + juce::String ((int) scale) + "x.png"));
    }
}

TEST_F (TrackCardDrawingTest, TheArcRunsClockwiseFromTwelveOClockAsFarAsTheProgress)
{
    struct Case { float progress; std::vector<float> onArc, offArc; };
    // At zero progress even 2 degrees is off the arc, so no arc is drawn at all. Progress 1.5 must
    // draw exactly what 1.0 draws.
    const Case cases[] = {
        { 0.0f,  {},                         { 2.0f, 45.0f, 90.0f, 180.0f, 270.0f } },
        { 0.25f, { 10.0f, 45.0f, 80.0f },    { 100.0f, 180.0f, 270.0f, 350.0f } },      // ends at 3 o'clock
        { 0.5f,  { 90.0f, 170.0f },          { 190.0f, 270.0f } },
        { 0.75f, { 180.0f, 260.0f },         { 280.0f, 330.0f } },
        { 1.0f,  { 90.0f, 180.0f, 270.0f, 355.0f }, {} },
        { 1.5f,  { 90.0f, 180.0f, 270.0f, 355.0f }, {} },      // clamped to a full ring
    };

    for (const auto& c : cases)
    {
        card.setStatus (statusIn (TrackStatus::Recording, c.progress));

        for (auto scale : { 1.0f, 2.0f })
        {
            const auto image = paint (scale);
            // A tolerance of 3 allows for antialiasing; an off-arc angle fails because its pixel
            // is track-coloured or glow-tinted.
            const auto isArc = [&] (float degrees)
            {
                const auto p = ringPoint (degrees);
                return UiTest::isClose (UiTest::pixelAt (image, scale, p.x, p.y), arcColour (TrackStatus::Recording), 3);
            };

            for (auto degrees : c.onArc)
                EXPECT_TRUE (isArc (degrees)) << "progress " << c.progress << " at " << degrees << " degrees, scale " << scale;

            for (auto degrees : c.offArc)
                EXPECT_FALSE (isArc (degrees)) << "progress " << c.progress << " at " << degrees << " degrees, scale " << scale;
        }
    }

    // Past the end of the arc its glow tints the track; further on, and with no progress at
    // all, the track is plain.
    card.setStatus (statusIn (TrackStatus::Recording, 0.25f));
    // Scale 1 makes image pixels equal logical ones, so getPixelAt can take ringPoint results
    // directly.
    auto image = paint();
    // 100 degrees is 10 degrees past the arc's end at 90 degrees, inside the reach of its glow.
    const auto pastEnd = image.getPixelAt (ringPoint (100.0f).x, ringPoint (100.0f).y);
    EXPECT_FALSE (UiTest::isClose (pastEnd, kRingTrack, 4)) << pastEnd.toDisplayString (true);
    // The glow must raise the red channel by more than 8 over the track colour.
    EXPECT_GT (pastEnd.getRed(), kRingTrack.getRed() + 8);

    card.setStatus (statusIn (TrackStatus::Recording, 0.0f));
    image = paint();
    EXPECT_TRUE (UiTest::isClose (image.getPixelAt (ringPoint (100.0f).x, ringPoint (100.0f).y), kRingTrack, 2));
    // One pixel below 12 o'clock, where an arc would start, stays track-coloured when progress is
    // zero.
    EXPECT_TRUE (UiTest::isClose (image.getPixelAt (ringPoint (0.0f).x, ringPoint (0.0f).y + 1), kRingTrack, 2));
}

TEST_F (TrackCardDrawingTest, TheMetersShowOutputOnTheLeftAndInputOnTheRight)
{
    auto status = statusIn (TrackStatus::Playing);
    status.outputLevel = 1.0f;
    status.inputLevel = 0.0316f;      // -30 dB: half the segments
    card.setStatus (status);

    for (auto scale : { 1.0f, 2.0f })
    {
        const auto image = paint (scale);

        // Output is pinned at full level and input at about -30 dB (20 * log10(0.0316) = -30.0),
        // so the two meters must light different segment counts.
        for (auto [meter, level] : { std::pair (card.getOutputMeterBounds(), 1.0f), std::pair (card.getInputMeterBounds(), 0.0316f) })
        {
            // Segment count and stack offset both come from the meter's height, so the test
            // follows whatever the meter's own layout gives.
            const auto segments = LevelMeterStrips::getSegmentCount (meter.getHeight());
            const auto offset = LevelMeterStrips::getStackOffset (meter.getHeight());
            int lit = 0;

            for (int i = 0; i < segments; ++i)
            {
                // Segment i takes the meter colour at the fraction i / (segments - 1) of the way
                // up.
                const auto colour = LevelMeterStrips::getMeterColour ((float) i / (float) (segments - 1));
                // Segments are stacked 9 px apart from the bottom, with segment 0 lowest; the +2
                // samples inside a segment rather than at its edge.
                const auto pixel = UiTest::pixelAt (image, scale, meter.getCentreX(),
                                                    meter.getY() + offset + (segments - 1 - i) * 9 + 2);

                // A lit segment lets 8 % of the card through, an unlit one 90 %.
                if (UiTest::isClose (pixel, colour, 24))
                    ++lit;
                else
                    EXPECT_LT (pixel.getBrightness(), 0.3f) << "segment " << i << " " << pixel.toDisplayString (true);
            }

            // The lit count must match the meter's own rule for this level and height. Both levels
            // are above silence, so at least one segment is lit.
            EXPECT_EQ (lit, LevelMeterStrips::getLitSegmentCount (level, meter.getHeight()))
                << "meter at x " << meter.getX() << ", scale " << scale;
            EXPECT_GT (lit, 0);
        }
    }
}

TEST_F (TrackCardDrawingTest, TheGainLineShowsDecibelsOrMutedInItsColour)
{
    card.enableRingCutout();      // the ring's inside is a hole: any ink there is text

    struct Case { float gain; bool muted; juce::Colour colour; };
    // Cases with a transparent colour expect no ink: a gain of 1.0 or 0.97 produces an empty gain
    // line.
    const Case cases[] = {
        { 1.0f,  false, {} },
        { 0.97f, false, {} },
        { 0.5f,  false, juce::Colour (0xff98a3b4) },
        { 4.0f,  false, juce::Colour (0xff98a3b4) },
        { 0.005f, false, juce::Colour (0xff98a3b4) },
        { 0.97f, true,  TrackCardText::getStateColour (TrackStatus::Playing) },
    };

    const auto ring = card.getRingBounds();
    // This mirrors the ring's geometry. For the 150 px ring: stroke = max(5, 0.06 * 134) = 8.04,
    // and the text square is inset by 8 + 1.8 * 8.04 = 22.47 on every side.
    const auto stroke = juce::jmax (5.0f, 0.06f * (float) (ring.getWidth() - 16));
    const auto text = ring.toFloat().reduced (8.0f + 1.8f * stroke);
    const auto gainLine = juce::Rectangle<float> (text.getCentreX() - 30.0f, text.getY() + 0.74f * text.getHeight(),
                                                  60.0f, 0.22f * text.getHeight()).getSmallestIntegerContainer();

    for (const auto& c : cases)
    {
        auto status = statusIn (TrackStatus::Playing);
        status.gain = c.gain;
        status.muted = c.muted;
        card.setStatus (status);
        const auto image = paint (2.0f);
        // Because the cutout makes the ring's inside transparent, any pixel with alpha above zero
        // is ink.
        const auto ink = countIn (image, 2.0f, gainLine, [] (juce::Colour p) { return p.getAlpha() > 0; });
        SCOPED_TRACE ("gain " + juce::String (c.gain) + (c.muted ? " muted" : ""));

        if (c.colour.isTransparent())
        {
            EXPECT_EQ (ink, 0);
            continue;
        }

        // At least 20 inked pixels show that text was drawn; more than 4 within 6 of the expected
        // colour allows for antialiased edges.
        EXPECT_GT (ink, 20);
        EXPECT_GT (countIn (image, 2.0f, gainLine, [&] (juce::Colour p) { return UiTest::isClose (p, c.colour, 6); }), 4);
    }
}

TEST_F (TrackCardDrawingTest, TheRingIsCutOutOfTheCardOnceEnabledWhileTheTrackIsNotEmpty)
{
    // 40 px left of the ring's centre lies inside the ring's hole, clear of the stroke and the
    // centre text.
    const auto inside = card.getRingBounds().getCentre().translated (-40, 0);
    const auto alphaInside = [&] { return paint().getPixelAt (inside.x, inside.y).getAlpha(); };

    card.setStatus (statusIn (TrackStatus::Playing));
    EXPECT_EQ (alphaInside(), 255);
    // No cutout exists until it is enabled, even when the track is playing.
    EXPECT_TRUE (card.getCutoutBounds().isEmpty());

    card.enableRingCutout();      // takes effect on a card painted before
    EXPECT_EQ (card.getCutoutBounds(), card.getRingBounds());
    EXPECT_EQ (alphaInside(), 0);

    // Returning to Empty removes the cutout again, so the card is opaque there.
    card.setStatus (statusIn (TrackStatus::Empty, 0.0f));
    EXPECT_TRUE (card.getCutoutBounds().isEmpty());
    EXPECT_EQ (alphaInside(), 255);
}

TEST_F (TrackCardDrawingTest, TheCardsGlowFollowsTheState)
{
    struct Case { int state; juce::uint8 alpha; };
    const Case cases[] = {
        { TrackStatus::Empty, 3 }, { TrackStatus::Stopped, 8 }, { TrackStatus::Armed, 14 },
        { TrackStatus::Recording, 14 }, { TrackStatus::Overdub, 14 }, { TrackStatus::Playing, 14 }, { 9, 14 },
    };

    // Samples the accent bar at the card's horizontal middle, 9 px from the top.
    const auto accentBar = [&] { return paint().getPixelAt (card.getWidth() / 2, 9); };
    // A default Colour is transparent black, so the first comparison passes as long as the bar is
    // painted.
    juce::Colour previousBar;

    for (const auto& c : cases)
    {
        card.setStatus (statusIn (c.state));
        // The glow is the state colour at alpha 3 for Empty, 8 for Stopped, and 14 for every other
        // state, including the unknown 9.
        EXPECT_EQ (card.getGlowColour(), TrackCardText::getStateColour (c.state).withAlpha (c.alpha)) << c.state;

        // The card image is rendered anew for the new state: its accent bar takes the colour.
        const auto bar = accentBar();
        // Neighbouring cases have different state colours, so an unchanged bar would mean the card
        // image was not rendered again.
        EXPECT_NE (bar, previousBar) << c.state;
        previousBar = bar;
    }
}

TEST_F (TrackCardDrawingTest, TitleNumberAndRoutingIconsAreDrawn)
{
    card.setMidiInputDevices ({ "Keys" }, { "k" });
    auto status = statusIn (TrackStatus::Playing);
    // The title shows the index plus one, so the number box must contain the ink of "12".
    status.trackIndex = 11;
    card.setStatus (status);
    const auto image = paint (2.0f);

    const auto isNumberInk = [] (juce::Colour p) { return UiTest::isClose (p, juce::Colour (0xffe2e7f0), 24); };
    // A 48 x 28 box ending 30 px from the right edge, 24 px from the top, where the number is
    // expected.
    const juce::Rectangle<int> numberBox (card.getWidth() - 30 - 48, 24, 48, 28);
    EXPECT_GT (countIn (image, 2.0f, numberBox, isNumberInk), 20);
    // A narrow strip at x 60 on the same row must have no number ink, which places the number on
    // the right.
    EXPECT_EQ (countIn (image, 2.0f, numberBox.withX (60).withWidth (10), isNumberInk), 0);

    // Each of the three routing icons must have more than 20 pixels in the icon colour.
    for (auto box : { card.getSourceIconBounds(), card.getMidiInIconBounds(), card.getMidiOutIconBounds() })
        EXPECT_GT (countIn (image, 2.0f, box, [] (juce::Colour p) { return UiTest::isClose (p, kRoutingIcon, 8); }), 20)
            << box.toString();
}

TEST_F (TrackCardDrawingTest, ARingOfSixteenPixelsIsADotWithoutTexts)
{
    card.setSize (60, 400);       // compact, with no room for meters or buttons: a centre 24 px wide
    // Aborts rather than testing a layout whose ring is not 16 px wide.
    ASSERT_EQ (card.getRingBounds().getWidth(), 16);
    card.setStatus (statusIn (TrackStatus::Playing, 0.5f));

    const auto image = paint (2.0f);
    const auto ring = card.getRingBounds();
    const auto centre = ring.getCentre();
    int farInk = 0;

    // Scans 12 px beyond the ring square. Any pixel more than 4 px from the centre that matches
    // the track colour would be part of a drawn ring rather than a dot.
    for (int y = ring.getY() - 12; y < ring.getBottom() + 12; ++y)
        for (int x = ring.getX() - 12; x < ring.getRight() + 12; ++x)
            if (centre.getDistanceFrom ({ x, y }) > 4 && UiTest::isClose (UiTest::pixelAt (image, 2.0f, x, y), kRingTrack, 1))
                ++farInk;

    EXPECT_EQ (farInk, 0);
    // The dot itself takes the arc colour of the state.
    EXPECT_TRUE (UiTest::isClose (UiTest::pixelAt (image, 2.0f, centre.x, centre.y), arcColour (TrackStatus::Playing), 3));
}

//==============================================================================
TEST_F (TrackCardDrawingTest, RepaintingOnlyWhatATickAsksForGivesTheSameImageAsAFullPaint)
{
    // Each tick repaints only the rectangles it asks for; what a window would then show is
    // the old image with those rectangles painted anew. That must equal a full paint, or the
    // ring and its glow leave trails.
    card.enableRingCutout();

    for (auto scale : { 1.0f, 2.0f })
    {
        // The round starts with no progress, so the early ticks grow the arc from nothing.
        auto status = statusIn (TrackStatus::Playing, 0.0f);
        card.setStatus (status);
        auto shown = paint (scale);
        // The recorder is attached after the first full paint, so it records only requests made by
        // the ticks.
        auto& recorder = RepaintRecorder::attach (card);

        for (int tick = 1; tick <= 40; ++tick)
        {
            // Every 4th tick the ring holds still while the meters move; at ticks 12 and 32
            // its end lies at 99 and 279 degrees, with its glow over the input and the
            // output meter.
            if (tick % 4 != 0)
            {
                // On held ticks progress keeps the previous value: at tick 12 it stays at tick
                // 11's 0.275, and 0.275 * 360 = 99 degrees; tick 32 keeps 0.775, which is 279
                // degrees.
                status.progress = 0.025f * (float) tick;
                status.seconds = 0.5f * (float) tick;
            }

            // Output alternates every tick and input every two ticks, so the meters change even on
            // ticks where the ring holds still.
            status.outputLevel = tick % 2 != 0 ? 1.0f : 0.2f;
            status.inputLevel = (tick / 2) % 2 != 0 ? 0.5f : 0.0f;
            // Clearing before setStatus leaves only this tick's requested areas in the recorder.
            recorder.clear();
            card.setStatus (status);

            {
                juce::Graphics g (shown);
                // The transform lets each recorded area be used as a logical clip while drawing
                // into the physical image.
                g.addTransform (juce::AffineTransform::scale (scale));

                for (const auto& area : recorder.getAreas())
                {
                    // Clearing the area first matters where the card is transparent, such as the
                    // ring cutout; otherwise old pixels would show through.
                    shown.clear ((area.toFloat() * scale).getSmallestIntegerContainer());
                    // The saved state restores the clip after each area, so each area is painted
                    // under its own clip only.
                    juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (area);
                    card.paintEntireComponent (g, true);
                }
            }

            // A tolerance of 1 per channel absorbs rounding differences between a clipped paint
            // and a full paint.
            const auto full = paint (scale);
            int mismatches = 0;

            for (int y = 0; y < full.getHeight(); ++y)
                for (int x = 0; x < full.getWidth(); ++x)
                    if (! UiTest::isClose (full.getPixelAt (x, y), shown.getPixelAt (x, y), 1))
                        ++mismatches;

            // ASSERT stops at the first tick that differs, since later ticks build on the same
            // shown image.
            ASSERT_EQ (mismatches, 0) << "tick " << tick << ", progress " << status.progress << ", scale " << scale;
        }

        // Drops the card's cached component image before the next scale's round.
        card.setCachedComponentImage (nullptr);
    }
}
