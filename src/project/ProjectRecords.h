#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

//==============================================================================
/** Most track slots a loop can have. Files asking for more are refused rather than allocated. */
inline constexpr int kMaxTrackSlots = 128;

//==============================================================================
/** One track of a loop on its way to disk: owns the audio and MIDI of the track.
    Move it into ProjectContent::tracks; moving hands over the buffers without copying samples.
*/
struct TrackContent
{
    int index = 0;                      ///< track index, from 0
    int lengthSamples = 0;              ///< loop length in samples
    int inputSource = 0;                ///< input source selection
    juce::String inputSourceName;       ///< display name of that input source
    float gain = 1.0f;                  ///< 0 to 2
    bool muted = false;
    juce::String midiInDeviceId;        ///< empty = none
    int midiInChannel = 0;              ///< 0 = any
    juce::String midiOutDeviceId;       ///< empty = none
    int midiOutChannel = 0;             ///< 0 = keep the recorded channel
    int beats = 0;                      ///< loop length in beats; 0 or less = not tagged
    juce::AudioBuffer<float> audio;     ///< as many channels as recorded, lengthSamples long
    juce::MidiMessageSequence midi;     ///< time stamps in samples from the loop start

    TrackContent() = default;
    TrackContent (TrackContent&&) noexcept = default;
    TrackContent& operator= (TrackContent&&) noexcept = default;
    TrackContent (const TrackContent&) = delete;
    TrackContent& operator= (const TrackContent&) = delete;
};

/** A whole loop on its way to disk (folder save, state archive). */
struct ProjectContent
{
    int trackCount = 0;                 ///< number of track slots
    double sampleRate = 0.0;            ///< Hz; 0 or less = no audio device running
    double bpm = 0.0;                   ///< 0 = the loop has no tempo
    int beatsPerBar = 0;                ///< 0 = not set
    std::vector<TrackContent> tracks;   ///< one per track holding a loop, in track order
};

//==============================================================================
/** One "track" element of project.xml as read back, with its sidecar file names. */
struct TrackDescription
{
    int index = -1;
    int lengthSamples = 0;
    int channels = 0;                   ///< the audio's channel count; 0 when not given
    int inputSource = -1;
    float gain = 1.0f;
    bool muted = false;
    juce::String midiInDeviceId;
    int midiInChannel = 0;
    juce::String midiOutDeviceId;
    int midiOutChannel = 0;
    int beats = 0;
    juce::String file;                  ///< audio file name inside the loop folder; empty = none
    juce::String midiFile;              ///< MIDI file name inside the loop folder; empty = none
};

/** What project.xml says about a loop. The caller reads the sidecars it names. */
struct ProjectDescription
{
    bool ok = false;
    int trackCount = 0;                 ///< at least 1 when ok
    double sampleRate = 0.0;
    int beatsPerBar = 0;
    juce::File projectFile;             ///< the project.xml that was asked for
    std::vector<TrackDescription> tracks;
    juce::String error;                 ///< empty when ok
};

/** Outcome of the folder and zip operations. */
struct ProjectFileResult
{
    bool ok = false;
    int count = 0;                      ///< tracks written by a folder save
    juce::File file;                    ///< project.xml written, loop folder imported, or zip written
    juce::String error;                 ///< empty when ok
};

//==============================================================================
/** "track-" + (index + 1) padded to two digits + ".wav": track-01.wav for index 0. */
juce::String audioSidecarName (int index);

/** The same name with ".mid". */
juce::String midiSidecarName (int index);

/** True for the names a save writes: "track-", two or more digits, ".wav" or ".mid",
    compared without regard to case. "track-guitar.wav" is not one of them.
*/
bool isSidecarFileName (const juce::String& fileName);

/** True when the name is a plain file name inside a folder: not empty, no path separator,
    no drive or absolute path, no leading "~" (a home folder), and not "." or "..".
*/
bool isPlainFileName (const juce::String& name);
