/*
 * Checks the pure text and colour helpers of TrackCardText with case tables: state names, state
 * texts and colours, time text, the ring's hint line, the tag text and the gain line. Each test
 * loops over its table and reports the inputs of any failing case.
 */
#include <gtest/gtest.h>

#include "ui/views/TrackCardText.h"
#include "ui/views/TrackStatus.h"

#include <limits>

namespace
{
    // NaN and infinity inputs check how the helpers treat values that are not finite.
    const auto notANumber = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    // Turns UTF-8 byte literals into a juce::String, so tag texts are compared as characters
    // rather than as bytes.
    juce::String utf8 (const char* text)      { return juce::String (juce::CharPointer_UTF8 (text)); }
}

TEST (TrackCardText, StateNamesTextsAndColours)
{
    struct Case { int state; bool pending; const char* name; const char* text; juce::uint32 colour; };
    // The pending flag changes the text only for Recording (to FINISHING) and Stopped (to QUEUED).
    // States 6 and -1 are "Unknown" and share Empty's colour.
    const Case cases[] = {
        { TrackStatus::Empty,     false, "Empty",     "EMPTY",     0xff566070 },
        { TrackStatus::Empty,     true,  "Empty",     "EMPTY",     0xff566070 },
        { TrackStatus::Armed,     false, "Armed",     "ARMED",     0xffb28cff },
        { TrackStatus::Recording, false, "Recording", "RECORDING", 0xffff7b9b },
        { TrackStatus::Recording, true,  "Recording", "FINISHING", 0xffff7b9b },
        { TrackStatus::Overdub,   true,  "Overdub",   "OVERDUB",   0xffffb36b },
        { TrackStatus::Playing,   false, "Playing",   "PLAYING",   0xff8de6b1 },
        { TrackStatus::Playing,   true,  "Playing",   "PLAYING",   0xff8de6b1 },
        { TrackStatus::Stopped,   false, "Stopped",   "STOPPED",   0xff9fb7ff },
        { TrackStatus::Stopped,   true,  "Stopped",   "QUEUED",    0xff9fb7ff },
        { 6,                      false, "Unknown",   "UNKNOWN",   0xff566070 },
        { -1,                     true,  "Unknown",   "UNKNOWN",   0xff566070 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.state) + (c.pending ? " pending" : ""));
        EXPECT_EQ (TrackCardText::getStateName (c.state), c.name);
        EXPECT_EQ (TrackCardText::makeStateText (c.state, c.pending), c.text);
        EXPECT_EQ (TrackCardText::getStateColour (c.state), juce::Colour (c.colour));
    }
}

TEST (TrackCardText, TimeIsShownInRoundedMinutesAndSecondsWhileThereIsTimeOrProgress)
{
    struct Case { float seconds, progress; const char* text; };
    // Time is rounded to the nearest second: 0.4 gives 0:00, 0.5 gives 0:01 and 59.6 gives 1:00.
    // Text is empty only when there is no positive time and no progress. Minutes are not capped at
    // 59; the last expectation equals exactly 1,000,000,000 seconds (16666666 * 60 + 40).
    const Case cases[] = {
        { 0.0f,      0.0f,  "" },
        { 0.0f,      0.01f, "0:00" },
        { 0.4f,      0.0f,  "0:00" },
        { 0.5f,      0.0f,  "0:01" },
        { 59.6f,     0.0f,  "1:00" },
        { 125.0f,    0.3f,  "2:05" },
        { 3599.4f,   0.9f,  "59:59" },
        { 3600.0f,   0.9f,  "60:00" },
        { -3.0f,     0.0f,  "" },
        { -3.0f,     0.5f,  "0:00" },      // a negative time never shows as "0:-3"
        { notANumber,       0.5f,  "0:00" },
        { infinity,  0.0f,  "0:00" },
        { 1.0e12f,   0.5f,  "16666666:40" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TrackCardText::makeTimeText (c.seconds, c.progress), c.text) << c.seconds << " s, progress " << c.progress;
}

TEST (TrackCardText, TheRingsSecondLineIsTheTimeOrWhatATapDoes)
{
    struct Case { int state; bool pending; const char* time; const char* text; };
    // A non-empty time always wins. Otherwise Stopped offers "Tap to Play", or "Tap to cancel"
    // while pending, and every other state, known or not, offers "Tap to Record".
    const Case cases[] = {
        { TrackStatus::Playing,   false, "0:02", "0:02" },
        { TrackStatus::Stopped,   true,  "1:00", "1:00" },
        { TrackStatus::Stopped,   false, "",     "Tap to Play" },
        { TrackStatus::Stopped,   true,  "",     "Tap to cancel" },
        { TrackStatus::Empty,     false, "",     "Tap to Record" },
        { TrackStatus::Empty,     true,  "",     "Tap to Record" },
        { TrackStatus::Armed,     false, "",     "Tap to Record" },
        { TrackStatus::Playing,   false, "",     "Tap to Record" },
        { 42,                     false, "",     "Tap to Record" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TrackCardText::makeHintText (c.state, c.pending, c.time), c.text) << c.state << " " << c.time;
}

TEST (TrackCardText, TheTagShowsABarOfBeatsAndTheNumberOfBars)
{
    struct Case { int beats, beatsPerBar; const char* text; };
    // The bracket repeats one mark per beat of a bar, followed by beats / beatsPerBar to one
    // decimal, with a whole number shown without a decimal: 10 / 4 gives 2.5, 7 / 3 gives 2.3 and
    // 3 / 4 gives 0.8. If either count is zero or negative, the placeholder is shown.
    const Case cases[] = {
        { 10, 4, "[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 2.5" },
        { 8,  4, "[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 2" },
        { 6,  3, "[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 2" },
        { 7,  3, "[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 2.3" },
        { 3,  4, "[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 0.8" },
        { 1,  1, "[\xe2\x97\x8f] \xc3\x97 1" },
        { 10, 3, "[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 3.3" },
        { 8,  0, "bars / beats" },
        { 0,  4, "bars / beats" },
        { -4, 4, "bars / beats" },
        { 8, -4, "bars / beats" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TrackCardText::makeTagText (c.beats, c.beatsPerBar), utf8 (c.text)) << c.beats << " / " << c.beatsPerBar;
}

TEST (TrackCardText, TheGainLineShowsDecibelsAwayFromUnityAndMutedOverEverything)
{
    struct Case { float gain; bool muted; const char* text; };
    // Gains within a narrow window around unity show nothing: 0.97 (-0.26 dB) and 1.04 (+0.34 dB)
    // are blank, while 1.055 shows "0 dB". Below 0.01 the gain shows OFF, so 0.0101 (-39.9 dB)
    // still reads -40 dB. NaN shows nothing, and muted overrides every gain.
    const Case cases[] = {
        { 1.0f,    false, "" },
        { 0.97f,   false, "" },
        { 1.04f,   false, "" },
        { 1.055f,  false, "0 dB" },       // 0.47 dB rounds to 0
        { 1.06f,   false, "+1 dB" },
        { 0.94f,   false, "-1 dB" },
        { 0.5f,    false, "-6 dB" },
        { 2.0f,    false, "+6 dB" },
        { 0.0101f, false, "-40 dB" },
        { 0.0099f, false, "OFF" },
        { 0.005f,  false, "OFF" },
        { 0.0f,    false, "OFF" },
        { 20.0f,   false, "+10 dB" },     // clamped; a status never carries more than 2
        { 0.5f,    true,  "MUTED" },
        { 1.0f,    true,  "MUTED" },
        { 0.0f,    true,  "MUTED" },
        { notANumber,     false, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TrackCardText::makeGainText (c.gain, c.muted), c.text) << c.gain << (c.muted ? " muted" : "");
}
