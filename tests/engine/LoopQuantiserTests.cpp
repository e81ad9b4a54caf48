/*
 * Checks the loop-length arithmetic: quantiseLength fits a recorded length to candidates derived
 * from a reference, and the bar helpers turn tempo, time signature and host position into samples.
 * quantiseLength returns a length and a flag. The flag is snapped when the recording lands at or
 * after a candidate by no more than the tolerance; otherwise the result is queued at a later
 * candidate. Table rows run through checkCases, which labels each failure. barLengthSamples,
 * barPosition, beatCount, safeRatio and roundToIntOrZero are checked against worked values,
 * including zero, negative, NaN and out-of-range inputs that must come back as 0.
 */
#include <gtest/gtest.h>
#include "engine/LoopQuantiser.h"

#include <cmath>
#include <limits>
#include <ostream>

// Lets gtest print a QuantisedLength in failure messages, so a wrong row reads as {length,
// snapped} or {length, queued}.
static std::ostream& operator<< (std::ostream& os, const QuantisedLength& q)
{
    return os << "{" << q.length << (q.snapped ? ", snapped}" : ", queued}");
}

namespace
{
    // 48 kHz: 0.15 s minimum, 0.25 s tolerance.
    constexpr int kMinLen = 7200;
    constexpr int kTolerance = 12000;

    // One table row: a label, the four quantiseLength arguments and the expected result.
    struct QuantiseCase
    {
        const char* what;
        int recorded, unit, minLen, tolerance;
        QuantisedLength expected;
    };

    // Runs every row through one EXPECT_EQ and tags any failure with its label, recording and
    // unit, since nothing else tells the rows apart.
    void checkCases (std::initializer_list<QuantiseCase> cases)
    {
        for (const auto& c : cases)
            EXPECT_EQ (quantiseLength (c.recorded, c.unit, c.minLen, c.tolerance), c.expected)
                << c.what << ": recorded " << c.recorded << ", unit " << c.unit;
    }
}

//==============================================================================
TEST (LoopQuantiser, FitsRecordingsToAOneBarReference)
{
    // A 4/4 bar at 120 bpm: candidates 24000, 48000, 96000 and multiples of 96000.
    checkCases ({
        { "a quarter, a little late",         30000,  96000, kMinLen, kTolerance, { 24000, true } },
        { "too late for a quarter",           40000,  96000, kMinLen, kTolerance, { 48000, false } },
        { "one bar, a little late",          100000,  96000, kMinLen, kTolerance, { 96000, true } },
        { "too late for one bar",            120000,  96000, kMinLen, kTolerance, { 192000, false } },
        { "two bars, a little late",         200000,  96000, kMinLen, kTolerance, { 192000, true } },
        { "exactly a half",                   48000,  96000, kMinLen, kTolerance, { 48000, true } },
        { "a half and exactly the tolerance", 60000,  96000, kMinLen, kTolerance, { 48000, true } },
        { "a half and one past it",           60001,  96000, kMinLen, kTolerance, { 96000, false } },
        { "just short of a half",             47999,  96000, kMinLen, kTolerance, { 48000, false } },
        { "three bars, late by tolerance",   300000,  96000, kMinLen, kTolerance, { 288000, true } },
        { "three bars, one too late",        300001,  96000, kMinLen, kTolerance, { 384000, false } },
    });
}

// With a 38400 reference the candidates are 9600, 19200, 38400 and multiples. 30000 is 10800 past
// 19200, inside the 12000 tolerance, but 20400 past 9600, outside, so 19200 snaps. 20160 lies in
// range of both 9600 and 19200, and the nearer one, 19200, wins.
TEST (LoopQuantiser, SnapsToTheBestFittingCandidateNotTheShortest)
{
    // Under one second the tolerance covers more than a quarter of the reference, so several
    // candidates fit a late close; the one closest below the recording wins.
    checkCases ({
        { "about a half of 0.8 s",           20160, 38400, kMinLen, kTolerance, { 19200, true } },
        { "about a whole 0.8 s reference",   39000, 38400, kMinLen, kTolerance, { 38400, true } },
        { "about a quarter of 0.8 s",        10000, 38400, kMinLen, kTolerance, { 9600, true } },
        { "between half and whole, late",    30000, 38400, kMinLen, kTolerance, { 19200, true } },
        { "two of 0.8 s, a little late",     77000, 38400, kMinLen, kTolerance, { 76800, true } },
        { "0.5 s reference, about half",     12500, 24000, kMinLen, kTolerance, { 12000, true } },
    });
}

// With a 20000 reference the candidates are 5000, 10000 and 20000. 8000 and 7200 reach the minimum
// and snap to 5000, 3000 and 2200 late. 7199 falls short and queues at 10000, the first candidate
// of at least 7200; with unit 1000 that first candidate is 8000.
TEST (LoopQuantiser, AppliesTheMinimumToTheRecordingNotTheResult)
{
    checkCases ({
        // Shorter than the minimum: never snapped, queued at the first candidate that reaches it.
        { "under the minimum, long reference",   5000,  96000, kMinLen, kTolerance, { 24000, false } },
        { "under the minimum, short reference",  5000,   1000, kMinLen, kTolerance, { 8000, false } },
        { "under the minimum, ref 8000",         7000,   8000, kMinLen, kTolerance, { 8000, false } },
        { "exactly at the minimum, ref 7200",    7200,   7200, kMinLen, kTolerance, { 7200, true } },
        // At the minimum, the snapped loop may be shorter than it.
        { "a quarter of 20000 is 5000",          8000,  20000, kMinLen, kTolerance, { 5000, true } },
        { "at the minimum, a quarter of 20000",  7200,  20000, kMinLen, kTolerance, { 5000, true } },
        { "one short of the minimum",            7199,  20000, kMinLen, kTolerance, { 10000, false } },
    });
}

// A reference of 120001 gives a quarter of 30000, so 30001 snaps one sample late. 140000 is 19999
// past 120001, beyond the tolerance, so it queues at two references, 240002.
TEST (LoopQuantiser, LongerThanOneSecondReferences)
{
    // Two seconds at 48 kHz, and a reference of 2.5 s that is not divisible by four.
    checkCases ({
        { "2 s, quarter",             25000,  96000,          kMinLen, kTolerance, { 24000, true } },
        { "4 s, half, late",         100000, 192000,          kMinLen, kTolerance, { 96000, true } },
        { "4 s, early for a half",    90000, 192000,          kMinLen, kTolerance, { 96000, false } },
        { "2.5 s + 1, quarter",       30001, 120001,          kMinLen, kTolerance, { 30000, true } },
        { "2.5 s + 1, whole",        120001, 120001,          kMinLen, kTolerance, { 120001, true } },
        { "2.5 s + 1, past whole",   140000, 120001,          kMinLen, kTolerance, { 240002, false } },
    });
}

TEST (LoopQuantiser, ReferencesOfOneToEightSamples)
{
    // No minimum, no tolerance: exact candidates snap, anything else queues at the next one.
    struct Tiny { int unit; int quarter; int half; };
    // Each row gives the quarter and half expected for that unit: they are floored and kept at one
    // or more, so 5 gives 1 and 2, 7 gives 1 and 3, and 1 gives 1 for both.
    const Tiny units[] = { { 1, 1, 1 }, { 2, 1, 1 }, { 3, 1, 1 }, { 4, 1, 2 },
                           { 5, 1, 2 }, { 6, 1, 3 }, { 7, 1, 3 }, { 8, 2, 4 } };

    for (const auto& u : units)
    {
        SCOPED_TRACE (u.unit);
        // A recording of 0 has reached no candidate, so it queues at the quarter.
        EXPECT_EQ (quantiseLength (0, u.unit, 0, 0), (QuantisedLength { u.quarter, false }));
        EXPECT_EQ (quantiseLength (u.quarter, u.unit, 0, 0), (QuantisedLength { u.quarter, true }));
        EXPECT_EQ (quantiseLength (u.half, u.unit, 0, 0), (QuantisedLength { u.half, true }));
        EXPECT_EQ (quantiseLength (u.unit, u.unit, 0, 0), (QuantisedLength { u.unit, true }));
        EXPECT_EQ (quantiseLength (3 * u.unit, u.unit, 0, 0), (QuantisedLength { 3 * u.unit, true }));

        // For unit 1, unit + 1 is 2, which is itself the candidate 2 * unit and would snap, so
        // this queue case starts at unit 2.
        if (u.unit > 1)
        {
            EXPECT_EQ (quantiseLength (u.unit + 1, u.unit, 0, 0), (QuantisedLength { 2 * u.unit, false }));
        }
    }

    // With tolerance 0 only an exact candidate snaps: 5 on unit 8 has passed the half, 4, so it
    // queues at 8. With tolerance 1, 9 is one sample late for 8 and snaps.
    checkCases ({
        { "between the half and the unit of 8",  5, 8, 0, 0, { 8, false } },
        { "between quarter and half of 8",       3, 8, 0, 0, { 4, false } },
        { "one late on 8, tolerance 1",          9, 8, 0, 1, { 8, true } },
        { "between 1 and 3",                     2, 3, 0, 0, { 3, false } },
    });
}

// A reference of zero or below leaves the recording as it is, unsnapped. A negative recording
// queues at the quarter. A tolerance of -1 refuses even the exact match 96000, which then queues
// at 192000. With unit 1 << 30, the candidate after intMax would be 1 << 31, past int range, so
// the result is held at intMax.
TEST (LoopQuantiser, NoReferenceOrHostileValues)
{
    constexpr auto intMax = std::numeric_limits<int>::max();

    checkCases ({
        { "no reference keeps the recording", 12345,      0, kMinLen, kTolerance, { 12345, false } },
        { "negative reference",               12345,     -4, kMinLen, kTolerance, { 12345, false } },
        { "negative recording queues",           -5,  96000, kMinLen, kTolerance, { 24000, false } },
        { "negative tolerance never snaps",   96000,  96000, kMinLen,         -1, { 192000, false } },
        { "the longest recording snaps",     intMax,      1,       0,          0, { intMax, true } },
        { "a queue past int range saturates", intMax, 1 << 30,     0,          0, { intMax, false } },
    });
}

//==============================================================================
TEST (BarArithmetic, BarLengthFollowsTempoAndTimeSignature)
{
    // The expected bar is a quarter (rate * 60 / bpm) times beats times 4 / denominator, rounded.
    // At 44100 Hz and 120 bpm a quarter is 22050, so 7/8 gives 7 * 22050 / 2 = 77175. Any zero,
    // negative, NaN or unrepresentable input gives 0.
    struct Case { double rate, bpm; int beats, denominator, expected; };
    const Case cases[] = {
        { 48000.0, 120.0, 4, 4, 96000 },
        { 48000.0, 120.0, 6, 8, 72000 },   // eighths count half a quarter each
        { 48000.0, 120.0, 3, 4, 72000 },
        { 44100.0, 120.0, 7, 8, 77175 },
        { 48000.0,  90.0, 5, 16, 40000 },
        { 44100.0, 123.0, 4, 4, 86049 },   // 86048.78 rounds up
        { 48000.0, 120.0, 4, 3, 128000 },  // a denominator that is not a power of two
        { 0.0,     120.0, 4, 4, 0 },
        { 48000.0,   0.0, 4, 4, 0 },
        { 48000.0, -10.0, 4, 4, 0 },
        { 48000.0, 120.0, 0, 4, 0 },
        { 48000.0, 120.0, 4, 0, 0 },
        { std::nan (""), 120.0, 4, 4, 0 },
        { 48000.0, 1.0e-300, 4, 4, 0 },    // too long for an int
    };

    for (const auto& c : cases)
        EXPECT_EQ (barLengthSamples (c.rate, c.bpm, c.beats, c.denominator), c.expected)
            << c.rate << " Hz, " << c.bpm << " bpm, " << c.beats << "/" << c.denominator;
}

TEST (BarArithmetic, BarPositionWrapsIntoTheBar)
{
    // barPosition turns quarters into samples at the given rate and tempo and wraps them into [0,
    // bar). 5.25 quarters are 126000 samples, which is 30000 past one 96000 bar. -9.5 quarters are
    // -228000, which three bars lift to 60000.
    struct Case { double ppq; int bar, expected; };
    const Case cases[] = {
        { 0.0,     96000, 0 },
        { 1.5,     96000, 36000 },
        { 4.0,     96000, 0 },
        { 5.25,    96000, 30000 },
        { -1.0,    96000, 72000 },     // pre-roll: one quarter before the bar line
        { -4.0,    96000, 0 },
        { -9.5,    96000, 60000 },
        { 3.0,     72000, 0 },         // 6/8: a bar is three quarters
        { 4.5,     72000, 36000 },
        { -0.75,   72000, 54000 },
        { 1.0e9,   96000, 0 },         // far beyond the int range of samples
    };

    for (const auto& c : cases)
        EXPECT_EQ (barPosition (c.ppq, 48000.0, 120.0, c.bar), c.expected) << "ppq " << c.ppq;

    // Halves go to the even sample. At 64 Hz and 60 bpm a quarter is 64 samples, so these
    // positions are exact halves of a sample.
    EXPECT_EQ (barPosition (0.5 / 64.0, 64.0, 60.0, 256), 0);
    EXPECT_EQ (barPosition (1.5 / 64.0, 64.0, 60.0, 256), 2);
    EXPECT_EQ (barPosition (2.5 / 64.0, 64.0, 60.0, 256), 2);
    EXPECT_EQ (barPosition (3.5 / 64.0, 64.0, 60.0, 256), 4);
    EXPECT_EQ (barPosition (-0.5 / 64.0, 64.0, 60.0, 256), 0);
    // -1.5 rounds to the even -2, which wraps to 256 - 2 = 254.
    EXPECT_EQ (barPosition (-1.5 / 64.0, 64.0, 60.0, 256), 254);

    // A zero rate, tempo or bar, or a non-finite position, gives position 0.
    EXPECT_EQ (barPosition (1.0, 0.0, 120.0, 96000), 0);
    EXPECT_EQ (barPosition (1.0, 48000.0, 0.0, 96000), 0);
    EXPECT_EQ (barPosition (1.0, 48000.0, 120.0, 0), 0);
    EXPECT_EQ (barPosition (std::numeric_limits<double>::infinity(), 48000.0, 120.0, 96000), 0);
    EXPECT_EQ (barPosition (std::nan (""), 48000.0, 120.0, 96000), 0);
}

TEST (BarArithmetic, BeatCountsAndRatios)
{
    // beatCount divides the length by the beat length and rounds, so 96000 / 24000 gives 4.
    EXPECT_EQ (beatCount (96000, 24000.0), 4);
    EXPECT_EQ (beatCount (36000, 24000.0), 2);   // 1.5 rounds away from zero
    EXPECT_EQ (beatCount (35999, 24000.0), 1);
    EXPECT_EQ (beatCount (100, 24000.0), 1);     // at least one beat
    // A zero length, or a zero, negative or NaN beat length, gives 0 beats.
    EXPECT_EQ (beatCount (0, 24000.0), 0);
    EXPECT_EQ (beatCount (96000, 0.0), 0);
    EXPECT_EQ (beatCount (96000, -1.0), 0);
    EXPECT_EQ (beatCount (96000, std::nan ("")), 0);

    // safeRatio gives a / b, or 0 when the divisor is 0 or the numerator is negative.
    EXPECT_DOUBLE_EQ (safeRatio (3, 4), 0.75);
    EXPECT_DOUBLE_EQ (safeRatio (0, 4), 0.0);
    EXPECT_DOUBLE_EQ (safeRatio (3, 0), 0.0);
    EXPECT_DOUBLE_EQ (safeRatio (-3, 4), 0.0);

    // Halves round away from zero; any value outside int range, infinity included, gives 0.
    EXPECT_EQ (roundToIntOrZero (2.5), 3);
    EXPECT_EQ (roundToIntOrZero (-2.5), -3);
    EXPECT_EQ (roundToIntOrZero (1.0e12), 0);
    EXPECT_EQ (roundToIntOrZero (-1.0e12), 0);
    EXPECT_EQ (roundToIntOrZero (std::numeric_limits<double>::infinity()), 0);
}
