#include "engine/LoopQuantiser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    constexpr auto kIntMax = (std::int64_t) std::numeric_limits<int>::max();

    /** Nearest integer with halves to the even neighbour, as a double (may be non-finite). */
    double roundHalfEven (double value) noexcept
    {
        const auto below = std::floor (value);
        const auto fraction = value - below;

        if (fraction < 0.5)
            return below;

        if (fraction > 0.5)
            return below + 1.0;

        return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
    }
}

//==============================================================================
int roundToIntOrZero (double value) noexcept
{
    if (! std::isfinite (value))
        return 0;

    const auto rounded = std::round (value);

    if (rounded < (double) std::numeric_limits<int>::min() || rounded > (double) kIntMax)
        return 0;

    return (int) rounded;
}

QuantisedLength quantiseLength (int recorded, int unit, int minLen, int tolerance) noexcept
{
    if (unit <= 0)
        return { recorded, false };

    const auto quarter = unit > 7 ? unit / 4 : 1;
    const auto half = unit > 3 ? unit / 2 : 1;

    // Snapping takes the longest candidate the recording has passed: it is the closest one, so
    // when it is too far behind, every shorter candidate is too. Taking the first candidate that
    // fits instead would trim a recording of about half a short reference to a quarter.
    if (recorded >= minLen)
    {
        int longestPassed = 0;

        if (recorded >= unit)
            longestPassed = recorded - recorded % unit;
        else if (recorded >= half)
            longestPassed = half;
        else if (recorded >= quarter)
            longestPassed = quarter;

        if (longestPassed > 0 && (std::int64_t) recorded - longestPassed <= tolerance)
            return { longestPassed, true };
    }

    // Queueing takes the shortest candidate still ahead of the recording.
    const auto next = std::max ((std::int64_t) recorded + 1, (std::int64_t) minLen);

    for (const auto candidate : { quarter, half, unit })
        if (candidate >= next)
            return { candidate, false };

    const auto multiple = ((next + unit - 1) / unit) * (std::int64_t) unit;
    return { (int) std::min (multiple, kIntMax), false };
}

//==============================================================================
int barLengthSamples (double sampleRate, double bpm, int beatsPerBar, int denominator) noexcept
{
    if (! (sampleRate > 0.0) || ! (bpm > 0.0) || beatsPerBar < 1 || denominator < 1)
        return 0;

    // The note value of a beat is a fraction of a quarter: 4 / 8 for eighths, kept fractional.
    return roundToIntOrZero ((4.0 / (double) denominator) * (sampleRate * 60.0 / bpm * (double) beatsPerBar));
}

int barPosition (double ppq, double sampleRate, double bpm, int barLength) noexcept
{
    if (! (sampleRate > 0.0) || ! (bpm > 0.0) || barLength < 1)
        return 0;

    const auto samples = roundHalfEven (ppq * (sampleRate * 60.0 / bpm));

    if (! std::isfinite (samples))
        return 0;

    // The modulo stays in floating point so that far-away host positions cannot overflow.
    auto position = std::fmod (samples, (double) barLength);

    if (position < 0.0)
        position += (double) barLength;

    return (int) position;
}

int beatCount (int length, double samplesPerBeat) noexcept
{
    if (length < 1 || ! (samplesPerBeat > 0.0))
        return 0;

    return std::max (1, roundToIntOrZero ((double) length / samplesPerBeat));
}

double safeRatio (int a, int b) noexcept
{
    if (a <= 0 || b <= 0)
        return 0.0;

    return (double) a / (double) b;
}
