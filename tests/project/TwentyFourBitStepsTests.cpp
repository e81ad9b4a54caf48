/*
 * Tests toTwentyFourBitSteps, which turns float samples into ints holding a 24-bit step shifted
 * left by eight bits, against referenceStep, a scalar version in double precision. A table of edge
 * values is checked three ways: against the reference itself, as a single sample, and in the
 * middle of a 64-sample run with known neighbours. A large sweep of bit patterns, random audio and
 * half-step boundaries then goes through firstMismatch. That helper feeds the samples in runs of
 * varying length and start and reports the first difference.
 */
#include <gtest/gtest.h>
#include "project/TwentyFourBitSteps.h"

#include <juce_core/juce_core.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    /** The conversion as it was first written, one sample at a time through double precision
        and the library's round: the reference the vectorised loop must match bit for bit.
    */
    int referenceStep (float sample)
    {
        // NaN and both infinities give step 0.
        if (! std::isfinite (sample))
            return 0;

        // The scaling is done in double, so no finite float overflows here. std::round sends
        // halves away from zero, and the clamp keeps the result within 24 bits. For example, 1.0
        // scales to 8388608 and is clamped to 8388607.
        const auto step = juce::jlimit (-8388608.0, 8388607.0, std::round ((double) sample * 8388608.0));
        // Multiplying by 256 left-justifies the step in 32 bits: -8388608 gives -2147483648, the
        // lowest int.
        return (int) step * 256;
    }

    float fromBits (juce::uint32 bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    juce::uint32 bitsOf (float f)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits;
    }

    std::string describe (float f)
    {
        // The hex bits are printed with the value, so NaNs with different payloads can be told
        // apart.
        return juce::String (f, 10).toStdString() + " (0x" + juce::String::toHexString ((int) bitsOf (f)).toStdString() + ")";
    }

    /** Converts the samples in runs of uneven lengths from uneven starts, so that the vector
        body, its alignment steps and its scalar tail all take their share, and returns the
        first sample whose step differs from the reference (empty when none does).
    */
    std::string firstMismatch (const std::vector<float>& samples)
    {
        // The 0x5a5a5a5a fill shows up any slot the conversion did not write.
        std::vector<int> steps (samples.size(), 0x5a5a5a5a);
        const auto total = (int) samples.size();

        // Run lengths cycle from 1 to 37, so starts fall at 0, 1, 3, 6, 10 and so on. Runs begin
        // at many alignments and end with tails of every short length.
        for (int start = 0, run = 1; start < total; start += run, run = run % 37 + 1)
            toTwentyFourBitSteps (samples.data() + start, steps.data() + start, juce::jmin (run, total - start));

        for (size_t i = 0; i < samples.size(); ++i)
            if (steps[i] != referenceStep (samples[i]))
                return describe (samples[i]) + " gave " + std::to_string (steps[i]) + ", expected " + std::to_string (referenceStep (samples[i]));

        return {};
    }

    // kStep is one 24-bit step of full scale, 2^-23.
    constexpr float kStep = 1.0f / 8388608.0f;
}

//==============================================================================
TEST (TwentyFourBitSteps, EdgeValuesGiveTheirStepsLeftJustified)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto below = [] (float f) { return std::nextafter (f, -1.0e30f); };
    const auto above = [] (float f) { return std::nextafter (f, 1.0e30f); };

    struct Case { const char* name; float sample; int expectedStep; };

    // Several cases tell rounding halves away from zero apart from ties-to-even: half a step gives
    // 1 rather than 0, and 8388606.5 steps give 8388607 rather than 8388606. 0.49999997 scales to
    // 4194303.75 and rounds to 4194304. 5e31 times 2^23 overflows in float but not in double, and
    // must still clamp to full scale.
    const Case cases[] = {
        { "zero",                          0.0f,                               0 },
        { "negative zero",                 -0.0f,                              0 },
        { "half a step",                   0.5f * kStep,                       1 },
        { "minus half a step",             -0.5f * kStep,                      -1 },
        { "a hair below half a step",      below (0.5f * kStep),               0 },
        { "a hair above minus half",       above (-0.5f * kStep),              0 },
        { "a hair above half a step",      above (0.5f * kStep),               1 },
        { "one and a half steps",          1.5f * kStep,                       2 },
        { "minus one and a half steps",    -1.5f * kStep,                      -2 },
        { "a hair below 1.5 steps",        below (1.5f * kStep),               1 },
        { "a hair above -1.5 steps",       above (-1.5f * kStep),              -1 },
        { "half above 2^22 steps",         4194304.5f * kStep,                 4194305 },
        { "minus half above 2^22 steps",   -4194304.5f * kStep,                -4194305 },
        { "largest float below a half",    0.49999997f,                        4194304 },
        { "full scale",                    1.0f,                               8388607 },
        { "minus full scale",              -1.0f,                              -8388608 },
        { "half a step below full scale",  8388607.5f * kStep,                 8388607 },
        { "a hair below that half",        below (8388607.5f * kStep),         8388607 },
        { "the half below that",           8388606.5f * kStep,                 8388607 },
        { "just below full scale",         below (1.0f),                       8388607 },
        { "just above full scale",         above (1.0f),                       8388607 },
        { "just above minus full scale",   above (-1.0f),                      -8388608 },
        { "just below minus full scale",   below (-1.0f),                      -8388608 },
        { "far beyond full scale",         3.0e31f,                            8388607 },
        { "scaling overflows",             5.0e31f,                            8388607 },
        { "largest finite",                std::numeric_limits<float>::max(),  8388607 },
        { "lowest finite",                 std::numeric_limits<float>::lowest(), -8388608 },
        { "smallest normal",               std::numeric_limits<float>::min(),  0 },
        { "smallest denormal",             std::numeric_limits<float>::denorm_min(), 0 },
        { "minus smallest denormal",       -std::numeric_limits<float>::denorm_min(), 0 },
        { "largest denormal",              fromBits (0x007fffff),              0 },
        { "NaN",                           nan,                                0 },
        { "negative NaN",                  -nan,                               0 },
        { "signalling NaN",                std::numeric_limits<float>::signaling_NaN(), 0 },
        { "NaN with a payload",            fromBits (0x7fc12345),              0 },
        { "infinity",                      inf,                                0 },
        { "minus infinity",                -inf,                               0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (referenceStep (c.sample), c.expectedStep * 256) << "the table itself";

        // Alone, and in the middle of a run long enough for the vector body.
        int alone = 0x5a5a5a5a;
        toTwentyFourBitSteps (&c.sample, &alone, 1);
        EXPECT_EQ (alone, c.expectedStep * 256);

        // The neighbours of 0.25 must stay at 2097152 steps, which shows that an edge value does
        // not spill into the samples beside it.
        std::vector<float> run (64, 0.25f);
        std::vector<int> steps (run.size());
        run[21] = c.sample;
        toTwentyFourBitSteps (run.data(), steps.data(), (int) run.size());
        EXPECT_EQ (steps[21], c.expectedStep * 256);
        EXPECT_EQ (steps[20], 2097152 * 256);
        EXPECT_EQ (steps[22], 2097152 * 256);
    }
}

TEST (TwentyFourBitSteps, MatchesTheReferenceOnEveryKindOfFloat)
{
    // The fixed seed makes the random samples the same on every run.
    juce::Random random (2900);
    std::vector<float> samples;

    // Every float bit pattern in strides of a prime: all exponents, signs, NaNs and infinities.
    for (juce::uint64 bits = 0; bits <= 0xffffffffull; bits += 9973)
        samples.push_back (fromBits ((juce::uint32) bits));

    // Random bit patterns, and random audio around full scale.
    for (int i = 0; i < 1000000; ++i)
        samples.push_back (fromBits ((juce::uint32) random.nextInt64()));

    // Scaling by 1.01 pushes some of the random audio just past full scale, so clamping is
    // exercised.
    for (int i = 0; i < 1000000; ++i)
        samples.push_back ((random.nextFloat() * 2.0f - 1.0f) * 1.01f);

    // Every half step of the 24-bit range and a hair either side of each, in strides.
    for (int step = -8388609; step <= 8388608; step += 97)
    {
        const auto half = ((float) step + 0.5f) * kStep;
        samples.push_back (half);
        samples.push_back (std::nextafter (half, -2.0f));
        samples.push_back (std::nextafter (half, 2.0f));
    }

    EXPECT_EQ (firstMismatch (samples), "");
}
