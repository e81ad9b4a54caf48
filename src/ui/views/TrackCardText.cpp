/*
 * Turns a track's status values into the texts and colours the card draws. Each function depends
 * only on its arguments. makeTimeText's result feeds makeHintText, which falls back to a tap hint
 * when that text is empty; the rest stand alone.
 */
#include "ui/views/TrackCardText.h"

#include "ui/views/TrackStatus.h"

#include <cmath>

namespace
{
    const char* const kBeatDot = "\xe2\x97\x8f";    // U+25CF BLACK CIRCLE
    const char* const kTimes = "\xc3\x97";          // U+00D7 MULTIPLICATION SIGN

    // The time is shown in whole seconds; this bounds the conversion of absurd values.
    constexpr float kLongestTimeSeconds = 1.0e9f;
}

juce::String TrackCardText::getStateName (int state)
{
    // Any value outside the six listed cases, negative ones included, falls to "Unknown".
    switch (state)
    {
        case TrackStatus::Empty:        return "Empty";
        case TrackStatus::Armed:        return "Armed";
        case TrackStatus::Recording:    return "Recording";
        case TrackStatus::Overdub:      return "Overdub";
        case TrackStatus::Playing:      return "Playing";
        case TrackStatus::Stopped:      return "Stopped";
        default:                        return "Unknown";
    }
}

juce::Colour TrackCardText::getStateColour (int state)
{
    switch (state)
    {
        case TrackStatus::Armed:        return juce::Colour (0xffb28cff);
        case TrackStatus::Recording:    return juce::Colour (0xffff7b9b);
        case TrackStatus::Overdub:      return juce::Colour (0xffffb36b);
        case TrackStatus::Playing:      return juce::Colour (0xff8de6b1);
        case TrackStatus::Stopped:      return juce::Colour (0xff9fb7ff);
        default:                        return juce::Colour (0xff566070);
    }
}

juce::String TrackCardText::makeStateText (int state, bool pending)
{
    // Only Recording and Stopped have a pending text; a pending track in any other state shows its
    // plain name.
    if (pending && state == TrackStatus::Recording)
        return "FINISHING";

    if (pending && state == TrackStatus::Stopped)
        return "QUEUED";

    return getStateName (state).toUpperCase();
}

juce::String TrackCardText::makeTimeText (float seconds, float progress)
{
    // The negated "or" makes NaN in both arguments fail the comparisons and return empty. A zero
    // time with some progress still passes and shows "0:00".
    if (! (seconds > 0.0f || progress > 0.0f))
        return {};

    // NaN or infinite seconds become 0, and the upper clamp keeps the rounded value inside int64.
    // Example: 65.4 s gives 65.9, truncated to 65, then 65 / 60 = 1 and 65 % 60 = 5 padded,
    // "1:05".
    const auto shown = std::isfinite (seconds) ? juce::jlimit (0.0f, kLongestTimeSeconds, seconds) : 0.0f;
    const auto total = (juce::int64) ((double) shown + 0.5);

    return juce::String (total / 60) + ":" + juce::String (total % 60).paddedLeft ('0', 2);
}

juce::String TrackCardText::makeHintText (int state, bool pending, const juce::String& timeText)
{
    if (timeText.isNotEmpty())
        return timeText;

    // A pending Stopped track reads "QUEUED" in makeStateText, so its hint offers cancelling
    // instead of playing.
    if (state == TrackStatus::Stopped)
        return pending ? "Tap to cancel" : "Tap to Play";

    // Every other state without a time text, Playing and Recording included, hints at recording.
    return "Tap to Record";
}

juce::String TrackCardText::makeTagText (int beats, int beatsPerBar)
{
    if (beats < 1 || beatsPerBar < 1)
        return "bars / beats";

    // Example: 10 beats in bars of 4 give 2.5, shown with one decimal; 8 beats give 2.0, within
    // 0.001 of a whole number, shown as "2".
    const auto bars = (double) beats / (double) beatsPerBar;
    const auto wholeBars = std::round (bars);
    const auto barsText = std::abs (bars - wholeBars) < 0.001 ? juce::String ((juce::int64) wholeBars)
                                                               : juce::String (bars, 1);

    // One dot per beat of a bar, so the bracket grows with beatsPerBar.
    return "[" + juce::String::repeatedString (juce::CharPointer_UTF8 (kBeatDot), beatsPerBar) + "] "
         + juce::String (juce::CharPointer_UTF8 (kTimes)) + " " + barsText;
}

juce::String TrackCardText::makeGainText (float gain, bool muted)
{
    if (muted)
        return "MUTED";

    // Negated so a NaN gain counts as unity and shows nothing; 1.04 shows nothing, 1.06 goes on.
    if (! (std::abs (gain - 1.0f) > 0.05f))
        return {};

    // Gains up to 0.0099, just under -40 dB, read OFF instead of a number.
    if (gain <= 0.0099f)
        return "OFF";

    // Example: gain 2.0 gives 20 × log10 (2) ≈ 6.02, rounded to 6, "+6 dB"; 0.25 gives about
    // -12.04, "-12 dB".
    const auto decibels = juce::jlimit (-40, 10, (int) std::round (20.0 * std::log10 ((double) gain)));

    return (decibels > 0 ? "+" : "") + juce::String (decibels) + " dB";
}
