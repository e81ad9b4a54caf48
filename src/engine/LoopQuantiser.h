#pragma once

//==============================================================================
/** The arithmetic of the common loop cycle: the quantiser that turns a recorded length into a
    loop length fitting the reference, and the bar and beat counts behind the optional tempo.

    Pure functions, safe on any thread. Lengths and positions are samples (int), rates in Hz
    and tempi in beats per minute (double). Nothing divides by zero: invalid inputs give 0.
*/

/** How a recording closes: snapped means it closes now at length (trimmed down); not snapped
    means the close is queued until the recording reaches length.
*/
struct QuantisedLength
{
    int length = 0;
    bool snapped = false;

    bool operator== (const QuantisedLength& other) const noexcept
    {
        return length == other.length && snapped == other.snapped;
    }

    bool operator!= (const QuantisedLength& other) const noexcept  { return ! operator== (other); }
};

/** Fits a recorded length to a reference of unit samples. The candidates are a quarter, a half,
    one and any whole number of units (a quarter and a half become 1 for units under 8 and 4).

    The recording snaps down to the longest candidate it passed when it is at most tolerance
    samples late and at least minLen long; otherwise the close is queued at the shortest
    candidate of at least max (recorded + 1, minLen). With unit <= 0 the recording closes as it
    is, unsnapped. A queued length that would not fit an int saturates at the int maximum.
*/
QuantisedLength quantiseLength (int recorded, int unit, int minLen, int tolerance) noexcept;

/** A bar in samples: round ((4 / denominator) * (sampleRate * 60 / bpm * beatsPerBar)), or 0
    when sampleRate or bpm is not > 0, or beatsPerBar or denominator is below 1.
*/
int barLengthSamples (double sampleRate, double bpm, int beatsPerBar, int denominator) noexcept;

/** The position within a bar of a host position in quarter notes: the sample count (rounded
    halves to even) brought into 0 ... barLength - 1, pre-roll included. 0 when sampleRate or
    bpm is not > 0 or barLength < 1.
*/
int barPosition (double ppq, double sampleRate, double bpm, int barLength) noexcept;

/** A loop length in beats: max (1, round (length / samplesPerBeat)); 0 when length < 1 or
    samplesPerBeat is not > 0.
*/
int beatCount (int length, double samplesPerBeat) noexcept;

/** a / b, or 0 when either is not > 0. */
double safeRatio (int a, int b) noexcept;

/** Rounds to the nearest int, halves away from zero; 0 when the value is not finite or lies
    outside the int range.
*/
int roundToIntOrZero (double value) noexcept;
