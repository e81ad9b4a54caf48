#pragma once

#include "project/AudioSidecar.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"

//==============================================================================
/** Numbered versions of one loop that differ in every file, and a reader that tells which
    version a folder holds whole. Shared by the tests and the programs they run as second
    processes.
*/
namespace LoopVersions
{
    /** The tracks of a version: 1, 2 and 3 for odd versions, 1, 2 and 4 for even ones. */
    inline std::vector<int> getTrackIndices (int version)
    {
        return version % 2 != 0 ? std::vector<int> { 0, 1, 2 } : std::vector<int> { 0, 1, 3 };
    }

    inline int getLength (int version, int index)           { return 1000 + 10 * version + index; }

    /** Every sample of a track holds this whole 24-bit step. */
    inline float getLevel (int version, int index)          { return (float) (1000 * version + index + 1) / 8388607.0f; }

    /** Odd versions have MIDI on their first track. */
    inline bool hasMidi (int version, int index)            { return version % 2 != 0 && index == 0; }

    inline ProjectContent makeLoop (int version)
    {
        ProjectContent content;
        content.sampleRate = 48000.0;
        content.trackCount = 4;

        for (const auto index : getTrackIndices (version))
        {
            TrackContent track;
            track.index = index;
            track.lengthSamples = getLength (version, index);
            track.audio.setSize (1, track.lengthSamples);
            track.audio.clear();

            for (int s = 0; s < track.lengthSamples; ++s)
                track.audio.setSample (0, s, getLevel (version, index));

            if (hasMidi (version, index))
            {
                track.midi.addEvent (juce::MidiMessage::noteOn (1, 60 + version % 12, (juce::uint8) 100), 10.0);
                track.midi.addEvent (juce::MidiMessage::noteOff (1, 60 + version % 12), 500.0);
                track.midi.updateMatchedPairs();
            }

            content.tracks.push_back (std::move (track));
        }

        return content;
    }

    /** "version N" when the folder holds version N whole (every take with its own audio, MIDI
        where the version has it, project.xml naming exactly these); otherwise what is wrong.
    */
    inline juce::String describe (const juce::File& folder)
    {
        const auto description = readProjectFile (folder.getChildFile ("project.xml"), 2);

        if (! description.ok)
            return "no loop: " + description.error;

        const auto takes = description.tracks.size();
        const auto version = takes == 0 ? 0 : (description.tracks.front().lengthSamples - 1000) / 10;

        if (version < 1)
            return "no version";

        const auto& expected = getTrackIndices (version);

        if (takes != expected.size())
            return "a mixed loop: project.xml of version " + juce::String (version) + " names "
                 + juce::String ((int) takes) + " takes";

        for (size_t i = 0; i < takes; ++i)
        {
            const auto& track = description.tracks[i];
            const auto index = expected[i];
            juce::AudioBuffer<float> audio;
            juce::String error;

            if (track.index != index || track.lengthSamples != getLength (version, index))
                return "a mixed loop: track " + juce::String (track.index + 1) + " in project.xml of version " + juce::String (version);

            if (! readAudioSidecar (folder.getChildFile (track.file), 1 << 20, track.lengthSamples, audio, error))
                return "a lost take: " + error;

            for (int s = 0; s < audio.getNumSamples(); ++s)
                if (std::abs (audio.getSample (0, s) - getLevel (version, index)) > 0.25f / 8388607.0f)
                    return "a mixed loop: " + track.file + " is not of version " + juce::String (version);

            if (track.midiFile.isNotEmpty() != hasMidi (version, index))
                return "a mixed loop: MIDI of track " + juce::String (index + 1);

            juce::MidiMessageSequence midi;

            if (track.midiFile.isNotEmpty()
                && (! readMidiSidecar (folder.getChildFile (track.midiFile), description.sampleRate, midi, error)
                    || midi.getNumEvents() != 2 || midi.getEventPointer (0)->message.getNoteNumber() != 60 + version % 12))
                return "a mixed loop: " + track.midiFile + " is not of version " + juce::String (version) + error;
        }

        return "version " + juce::String (version);
    }
}
