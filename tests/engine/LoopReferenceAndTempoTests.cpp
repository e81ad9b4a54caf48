/*
 * Checks how LoopEngine picks the reference that new loops are measured against, and how it
 * derives beat counts and tempo from tagged loops. A small fixture prepares an engine at 48 kHz
 * with three tracks. It places loops by writing each track's state, length, record position and
 * playhead atomics directly, so no audio has to be recorded. The reference is the first playing or
 * overdubbing loop, unless host sync is on and the host reports a usable running transport, in
 * which case the host bar wins. Tagging one loop with a bar count sets beats per bar and a beat
 * length, and the other loops' beat counts follow from that beat length.
 */
#include <gtest/gtest.h>
#include "engine/LoopEngine.h"

#include <cmath>

namespace
{
    /** An engine at 48 kHz with three tracks; loops are placed by setting their atomics. */
    struct ThreeTracks
    {
        ThreeTracks()
        {
            engine.prepare (48000.0, 512, 2);
            engine.setTrackCount (3);
            engine.prepareLoopBuffers (false);
        }

        // Places a loop directly: the record position is set to the full length and the playhead
        // to the given offset.
        void setLoop (int index, int state, int length, int playhead = 0)
        {
            auto& t = engine.getTrack (index);
            t.state.exchange (state);
            t.lengthSamples.exchange (length);
            t.recordPosition.exchange (length);
            t.playhead.exchange (playhead);
        }

        LoopEngine engine;
    };

    // The host sync switch plus the setHostTransport arguments, in the order the case tables list
    // them.
    struct HostTransport
    {
        bool syncEnabled, valid, playing;
        double bpm, ppq;
        int numerator, denominator;
    };
}

//==============================================================================
TEST (LoopReference, TheFirstPlayingLoopIsTheReference)
{
    ThreeTracks f;
    // With no loops placed there is no reference track (-1), and both length and position read 0.
    EXPECT_EQ (f.engine.findReferenceTrack(), -1);
    EXPECT_EQ (f.engine.referenceLength(), 0);
    EXPECT_EQ (f.engine.referencePosition(), 0);

    f.setLoop (0, LoopEngine::Stopped, 30000, 10);
    f.setLoop (1, LoopEngine::Overdub, 50000, 300);
    f.setLoop (2, LoopEngine::Playing, 80000, 700);
    // Track 0 is stopped and skipped; overdubbing counts as playing, so track 1 is the reference
    // ahead of track 2.
    EXPECT_EQ (f.engine.findReferenceTrack(), 1);
    EXPECT_EQ (f.engine.referenceLength(), 50000);
    EXPECT_EQ (f.engine.referencePosition(), 300);

    f.setLoop (1, LoopEngine::Playing, 0);   // a playing state without a loop is no reference
    EXPECT_EQ (f.engine.findReferenceTrack(), 2);
    EXPECT_EQ (f.engine.referenceLength(), 80000);
    EXPECT_EQ (f.engine.referencePosition(), 700);
}

TEST (LoopReference, FollowsTheHostBarWhileTheHostTransportRuns)
{
    // The host values are the host position wrapped into the host bar at 48 kHz. In 3/4 at 90 bpm
    // a quarter is 32000 samples and the bar 96000, so 2 quarters give 64000. A 6/8 pre-roll of
    // -0.5 quarters is -12000, which wraps to 60000.
    struct Case { const char* what; HostTransport host; int length, position; };
    const Case cases[] = {
        // With host sync in effect the bar wins over the playing loop (length 50000, playhead 300).
        { "4/4 at 120 bpm",                    { true,  true,  true,  120.0,  1.5,  4, 4 }, 96000, 36000 },
        { "4/4, second bar",                   { true,  true,  true,  120.0,  5.5,  4, 4 }, 96000, 36000 },
        { "4/4, pre-roll",                     { true,  true,  true,  120.0, -1.0,  4, 4 }, 96000, 72000 },
        { "4/4, pre-roll of several bars",     { true,  true,  true,  120.0, -9.5,  4, 4 }, 96000, 60000 },
        { "6/8 at 120 bpm",                    { true,  true,  true,  120.0,  4.5,  6, 8 }, 72000, 36000 },
        { "6/8, pre-roll",                     { true,  true,  true,  120.0, -0.5,  6, 8 }, 72000, 60000 },
        { "3/4 at 90 bpm",                     { true,  true,  true,   90.0,  2.0,  3, 4 }, 96000, 64000 },
        // Otherwise the loop is the reference.
        { "host sync off",                     { false, true,  true,  120.0,  1.5,  4, 4 }, 50000, 300 },
        { "transport stopped",                 { true,  true,  false, 120.0,  1.5,  4, 4 }, 50000, 300 },
        { "no position this block",            { true,  false, true,  120.0,  1.5,  4, 4 }, 50000, 300 },
        { "no tempo",                          { true,  true,  true,    0.0,  1.5,  4, 4 }, 50000, 300 },
        { "no time signature",                 { true,  true,  true,  120.0,  1.5,  0, 4 }, 50000, 300 },
        { "no denominator",                    { true,  true,  true,  120.0,  1.5,  4, 0 }, 50000, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh fixture, so host settings from one case cannot carry into the
        // next.
        ThreeTracks f;
        f.setLoop (1, LoopEngine::Playing, 50000, 300);
        f.engine.hostSyncEnabled.exchange (c.host.syncEnabled);
        f.engine.setHostTransport (c.host.valid, c.host.playing, c.host.bpm, c.host.ppq,
                                   c.host.numerator, c.host.denominator);

        EXPECT_EQ (f.engine.referenceLength(), c.length);
        EXPECT_EQ (f.engine.referencePosition(), c.position);
    }
}

TEST (LoopReference, HostSyncWithoutAPreparedRateFallsBackToTheLoop)
{
    // Without prepare the rate is 0, so the host bar length is 0. The added track holds no loop
    // either, so active sync still yields a reference of 0.
    LoopEngine engine;
    engine.addTrack();
    engine.hostSyncEnabled.exchange (true);
    engine.setHostTransport (true, true, 120.0, 1.5, 4, 4);

    EXPECT_TRUE (engine.isHostSyncActive());
    EXPECT_EQ (engine.referenceLength(), 0);
    EXPECT_EQ (engine.referencePosition(), 0);
}

TEST (LoopReference, TheEnginesQuantiserUsesItsRate)
{
    ThreeTracks f;
    // quantiseLoopLength takes its minimum and tolerance from the prepared rate, so at 48 kHz it
    // matches the 7200 and 12000 used with quantiseLength.
    EXPECT_EQ (f.engine.quantiseLoopLength (30000, 96000), (QuantisedLength { 24000, true }));
    EXPECT_EQ (f.engine.quantiseLoopLength (20160, 38400), (QuantisedLength { 19200, true }));
    // A 12000 reference gives candidates 3000, 6000, 12000 and multiples; 24001 is one sample past
    // 24000.
    EXPECT_EQ (f.engine.quantiseLoopLength (24001, 12000), (QuantisedLength { 24000, true }));
    EXPECT_EQ (f.engine.quantiseLoopLength (5000, 96000), (QuantisedLength { 24000, false }));   // under 7200

    // 0.25 s at 44.1 kHz is 11025 samples, and 0.15 s is 6615.
    f.engine.prepare (44100.0, 512, 2);
    EXPECT_EQ (f.engine.quantiseLoopLength (96000 + 11025, 96000), (QuantisedLength { 96000, true }));
    // One sample beyond the 11025 tolerance is too late to snap, so it queues at two references.
    EXPECT_EQ (f.engine.quantiseLoopLength (96000 + 11026, 96000), (QuantisedLength { 192000, false }));
    // 6614 is under the 6615 minimum, so it queues at 8000, the first candidate in 4000's series
    // that reaches 6615. 6615 itself snaps to 4000, even though it is 2615 late.
    EXPECT_EQ (f.engine.quantiseLoopLength (6614, 4000), (QuantisedLength { 8000, false }));
    EXPECT_EQ (f.engine.quantiseLoopLength (6615, 4000), (QuantisedLength { 4000, true }));
}

//==============================================================================
TEST (LoopTempo, TaggingCountsEveryLoopInTheTaggedBeat)
{
    ThreeTracks f;
    f.setLoop (0, LoopEngine::Playing, 96000);
    f.setLoop (1, LoopEngine::Playing, 48000);     // half as long
    f.setLoop (2, LoopEngine::Stopped, 144000);    // one and a half times as long

    // Tagging track 0 as 4 bars of 4 gives 16 beats of 96000 / 16 = 6000 samples. Every loop, the
    // stopped one included, is counted in that beat, and 60 * 48000 / 6000 gives 480 bpm.
    f.engine.tagTrackBars (0, 4.0, 4);

    EXPECT_EQ (f.engine.getBeatsPerBar(), 4);
    EXPECT_EQ (f.engine.trackBeats (0), 16);
    EXPECT_EQ (f.engine.trackBeats (1), 8);
    EXPECT_EQ (f.engine.trackBeats (2), 24);
    EXPECT_DOUBLE_EQ (f.engine.trackBars (0), 4.0);
    EXPECT_DOUBLE_EQ (f.engine.trackBars (1), 2.0);
    EXPECT_DOUBLE_EQ (f.engine.trackBars (2), 6.0);
    EXPECT_DOUBLE_EQ (f.engine.samplesPerBeat(), 6000.0);
    EXPECT_DOUBLE_EQ (f.engine.tempoBpm(), 480.0);

    // Tagging another loop replaces the earlier counts: one bar of 3 over the half-length loop.
    f.engine.tagTrackBars (1, 1.0, 3);
    // Track 1 now sets the beat at 48000 / 3 = 16000 samples, so track 0 counts 6, track 2 counts
    // 9, and the tempo is 180 bpm.
    EXPECT_EQ (f.engine.getBeatsPerBar(), 3);
    EXPECT_EQ (f.engine.trackBeats (0), 6);
    EXPECT_EQ (f.engine.trackBeats (1), 3);
    EXPECT_EQ (f.engine.trackBeats (2), 9);
    EXPECT_DOUBLE_EQ (f.engine.tempoBpm(), 180.0);
}

TEST (LoopTempo, CountsRoundToTheNearestBeatAndNeverToZero)
{
    ThreeTracks f;
    f.setLoop (0, LoopEngine::Playing, 96000);
    f.setLoop (1, LoopEngine::Playing, 9000);      // 1.5 beats of 6000: rounds away from zero
    f.setLoop (2, LoopEngine::Playing, 100);       // far shorter than a beat

    f.engine.tagTrackBars (0, 2.5, 6);             // 15 beats of 6400
    EXPECT_EQ (f.engine.trackBeats (0), 15);
    EXPECT_EQ (f.engine.trackBeats (1), 1);        // 9000 / 6400 = 1.41
    EXPECT_EQ (f.engine.trackBeats (2), 1);

    f.engine.tagTrackBars (0, 4.0, 4);             // 16 beats of 6000
    EXPECT_EQ (f.engine.trackBeats (1), 2);        // exactly 1.5
}

TEST (LoopTempo, ClearingTheLastTagClearsBeatsPerBar)
{
    ThreeTracks f;
    f.setLoop (0, LoopEngine::Playing, 96000);
    f.setLoop (1, LoopEngine::Playing, 48000);
    f.engine.tagTrackBars (0, 4.0, 4);

    // Track 1 keeps its 8 beats, so beats per bar remain and the beat length becomes 48000 / 8.
    f.engine.clearTrackBeats (0);
    EXPECT_EQ (f.engine.trackBeats (0), 0);
    EXPECT_EQ (f.engine.getBeatsPerBar(), 4) << "track 2 is still tagged";
    EXPECT_DOUBLE_EQ (f.engine.samplesPerBeat(), 6000.0) << "the tempo now comes from track 2";

    f.engine.clearTrackBeats (1);
    EXPECT_EQ (f.engine.getBeatsPerBar(), 0);
    EXPECT_DOUBLE_EQ (f.engine.tempoBpm(), 0.0);
    EXPECT_DOUBLE_EQ (f.engine.trackBars (0), 0.0);

    // Untagging by tagging with no bars, and clearing the last tagged loop, do the same.
    f.engine.tagTrackBars (0, 4.0, 4);
    // Zero bars clear only track 0's count; track 1 still holds 8 beats, so beats per bar stay at
    // 4 until the NaN tag below removes the last count.
    f.engine.tagTrackBars (0, 0.0, 4);
    EXPECT_EQ (f.engine.trackBeats (0), 0);
    EXPECT_EQ (f.engine.getBeatsPerBar(), 4);
    f.engine.tagTrackBars (1, std::nan (""), 4);
    EXPECT_EQ (f.engine.trackBeats (1), 0);
    EXPECT_EQ (f.engine.getBeatsPerBar(), 0);

    f.engine.tagTrackBars (0, 4.0, 4);
    // Clear requests on both tracks take effect only in applyRequests, and clearing every counted
    // loop there also resets beats per bar.
    f.engine.getTrack (1).clearRequest.exchange (true);
    f.engine.getTrack (0).clearRequest.exchange (true);
    f.engine.applyRequests();
    EXPECT_EQ (f.engine.getBeatsPerBar(), 0);
}

TEST (LoopTempo, NewLoopsInheritTheTaggedTempo)
{
    ThreeTracks f;
    f.setLoop (1, LoopEngine::Playing, 48000);

    // deriveTrackBeats needs a beat length from some counted loop; with none, it leaves the count
    // at 0.
    f.engine.deriveTrackBeats (1);
    EXPECT_EQ (f.engine.trackBeats (1), 0) << "no tagged loop, no tempo";
    EXPECT_DOUBLE_EQ (f.engine.tempoBpm(), 0.0);

    f.setLoop (0, LoopEngine::Playing, 96000);
    // Gives track 0 a count without tagging, 16 beats of 6000 samples, so derivation has a beat
    // length to use.
    f.engine.getTrack (0).beats.exchange (16);
    f.engine.setBeatsPerBar (4);

    f.engine.deriveTrackBeats (1);
    EXPECT_EQ (f.engine.trackBeats (1), 8);

    f.setLoop (2, LoopEngine::Playing, 50);
    // 50 samples is far below a 6000-sample beat but still counts as one beat.
    f.engine.deriveTrackBeats (2);
    EXPECT_EQ (f.engine.trackBeats (2), 1);

    f.engine.getTrack (1).beats.exchange (5);
    f.engine.deriveTrackBeats (1);
    EXPECT_EQ (f.engine.trackBeats (1), 5) << "a tagged loop keeps its count";
}

TEST (LoopTempo, MissingTracksRatesAndLengthsGiveNothing)
{
    ThreeTracks f;
    f.setLoop (0, LoopEngine::Playing, 96000);

    // Indices outside the three tracks must be ignored by every call and read back as 0.
    for (const auto index : { -1, 3, 100 })
    {
        f.engine.tagTrackBars (index, 4.0, 4);
        f.engine.deriveTrackBeats (index);
        f.engine.clearTrackBeats (index);
        EXPECT_EQ (f.engine.trackBeats (index), 0);
        EXPECT_DOUBLE_EQ (f.engine.trackBars (index), 0.0);
    }

    EXPECT_EQ (f.engine.getBeatsPerBar(), 0);

    f.engine.tagTrackBars (1, 4.0, 4);            // no loop on track 2
    EXPECT_EQ (f.engine.trackBeats (1), 0);
    EXPECT_EQ (f.engine.getBeatsPerBar(), 0);

    // A beats-per-bar of 0 tags nothing.
    f.engine.tagTrackBars (0, 4.0, 0);            // no beats per bar
    EXPECT_EQ (f.engine.trackBeats (0), 0);

    f.engine.tagTrackBars (0, 4.0, 4);
    // release removes the rate, so no tempo can be computed, but the stored beat counts stay.
    f.engine.release();
    EXPECT_DOUBLE_EQ (f.engine.tempoBpm(), 0.0) << "no rate, no tempo";
    EXPECT_EQ (f.engine.trackBeats (0), 16);
}
