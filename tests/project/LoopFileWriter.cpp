// Writes loop folders, a loop zip and a plug-in state for the independent readers
// (check_loop_files.py, check_state_archive.py), and reads back loops and states that the
// readers made themselves. Not part of the gtest binary.
//
//   WhirliganderLoopFileWriter write <folder>          saves "Groove" and "Slow" and exports Groove.zip
//   WhirliganderLoopFileWriter read <zip> <library>    imports the zip and prints what it holds
//   WhirliganderLoopFileWriter state <file>            saves an engine's state blob into the file
//   WhirliganderLoopFileWriter load-state <file>       loads a state blob into an engine and prints it

#include "engine/LoopEngine.h"
#include "project/AudioSidecar.h"
#include "project/LoopFolder.h"
#include "project/LoopZip.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"

#include <iostream>

namespace
{
    // Builds a track whose length is the first channel's sample count, so every inner list must be
    // at least that long and the outer list must not be empty. For example, { { a, b, c } } gives
    // one channel of 3 samples.
    TrackContent makeTrack (int index, std::initializer_list<std::initializer_list<float>> channels)
    {
        TrackContent t;
        t.index = index;
        t.lengthSamples = (int) channels.begin()->size();
        // The buffer is sized to the channel count by the first list's length before any sample is
        // written, since setSample needs the space to exist already.
        t.audio.setSize ((int) channels.size(), t.lengthSamples);

        int c = 0;
        for (const auto& samples : channels)
        {
            int i = 0;
            for (auto s : samples)
                t.audio.setSample (c, i++, s);
            ++c;
        }

        return t;
    }

    // Returns 0 when both loops are saved and Groove is zipped, and 1 after printing the first
    // error to stderr.
    int write (const juce::File& folder)
    {
        ProjectContent groove;
        groove.trackCount = 4;
        groove.sampleRate = 48000.0;
        groove.bpm = 120.0;
        groove.beatsPerBar = 4;

        // This is a mono take of 5 samples with input source 1, a named input and gain 0.8, so the
        // reader sees mono audio and those fields.
        auto t0 = makeTrack (0, { { 0.0f, 0.5f, -0.5f, 0.25f, -1.0f } });
        t0.inputSource = 1;
        t0.inputSourceName = "In 1";
        t0.gain = 0.8f;
        groove.tracks.push_back (std::move (t0));

        // A stereo take of 4 samples, muted, with both MIDI routings and an 8-beat tag. Its MIDI
        // timestamps are sample positions: 24000 is half a second at 48 kHz, one beat at 120 bpm.
        auto t1 = makeTrack (1, { { 0.125f, -0.125f, 0.0f, 1.0f }, { -0.25f, 0.75f, 0.5f, -0.75f } });
        t1.inputSource = 2;
        t1.muted = true;
        t1.midiInDeviceId = "dev-in";
        t1.midiInChannel = 2;
        t1.midiOutDeviceId = "dev-out";
        t1.midiOutChannel = 10;
        t1.beats = 8;
        t1.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        t1.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 24000.0);
        t1.midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 36000.0);
        groove.tracks.push_back (std::move (t1));

        // Track 2 carries MIDI but keeps makeTrack's other defaults, so the reader sees a take
        // with MIDI and no tag set here.
        auto t2 = makeTrack (2, { { 0.1f, 0.2f, 0.3f } });
        t2.midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 0.0);
        t2.midi.addEvent (juce::MidiMessage::noteOff (2, 64), 48000.0);
        groove.tracks.push_back (std::move (t2));

        ProjectContent slow;
        slow.trackCount = 1;
        slow.sampleRate = 48000.0;
        // At 2 bpm with one beat a bar, the one tagged beat lasts 30 s. The note at 48000 lies
        // past the loop's 2 samples.
        slow.bpm = 2.0;
        slow.beatsPerBar = 1;

        auto s0 = makeTrack (0, { { 0.0f, 0.0f } });
        s0.beats = 1;
        s0.midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 70), 48000.0);
        slow.tracks.push_back (std::move (s0));

        // The loops are saved in order, Groove then Slow. The first failure returns at once, so
        // Slow is not written when Groove fails.
        for (const auto& [name, content] : { std::pair<const char*, const ProjectContent*> { "Groove", &groove },
                                             std::pair<const char*, const ProjectContent*> { "Slow", &slow } })
        {
            const auto result = saveProjectToFolder (*content, folder.getChildFile (name));

            if (! result.ok)
            {
                std::cerr << result.error << "\n";
                return 1;
            }
        }

        // Only the Groove folder is exported, into Groove.zip beside it in the same parent folder.
        const auto zip = exportProjectZip (folder.getChildFile ("Groove"), folder.getChildFile ("Groove.zip"));

        if (! zip.ok)
        {
            std::cerr << zip.error << "\n";
            return 1;
        }

        return 0;
    }

    /** Prints one line per fact, for the reader to compare. */
    int read (const juce::File& zipFile, const juce::File& library)
    {
        // Errors go to stdout as an "error" line with exit code 0, so the reader compares them
        // like any other fact.
        const auto imported = importProjectZip (zipFile, library);

        if (! imported.ok)
        {
            std::cout << "error " << imported.error << "\n";
            return 0;
        }

        std::cout << "folder " << imported.file.getFileName() << "\n";

        const auto d = readProjectFile (imported.file.getChildFile ("project.xml"), 2);

        if (! d.ok)
        {
            std::cout << "error " << d.error << "\n";
            return 0;
        }

        std::cout << "project " << d.trackCount << " " << d.sampleRate << " " << d.beatsPerBar << "\n";

        for (const auto& t : d.tracks)
        {
            std::cout << "track " << t.index << " " << t.lengthSamples << " " << t.gain << " " << (t.muted ? 1 : 0)
                      << " " << t.beats << " " << t.file << " " << (t.midiFile.isEmpty() ? "-" : t.midiFile) << "\n";

            juce::AudioBuffer<float> audio;
            juce::String error;

            // The audio line prints channels 0 and 1 for each sample, scaled by 8388607 and
            // rounded. For example, 0.25 prints as 2097152.
            if (readAudioSidecar (imported.file.getChildFile (t.file), 1 << 20, t.lengthSamples, audio, error))
            {
                std::cout << "audio " << t.index;
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    std::cout << " " << juce::roundToInt (audio.getSample (0, i) * 8388607.0f)
                              << "/" << juce::roundToInt (audio.getSample (1, i) * 8388607.0f);
                std::cout << "\n";
            }
            else
            {
                std::cout << "audio-error " << t.index << " " << error << "\n";
            }

            if (t.midiFile.isNotEmpty())
            {
                juce::MidiMessageSequence midi;

                if (readMidiSidecar (imported.file.getChildFile (t.midiFile), d.sampleRate, midi, error))
                {
                    std::cout << "midi " << t.index;
                    // Each event prints as its rounded timestamp, a colon and its raw bytes in hex
                    // with no separators. For example, a note-on on channel 1 for note 60 at
                    // velocity 100 prints "0:903c64".
                    for (const auto* e : midi)
                        std::cout << " " << juce::roundToInt (e->message.getTimeStamp()) << ":"
                                  << juce::String::toHexString (e->message.getRawData(), e->message.getRawDataSize(), 0);
                    std::cout << "\n";
                }
                else
                {
                    std::cout << "midi-error " << t.index << " " << error << "\n";
                }
            }
        }

        return 0;
    }
}

namespace
{
    /** Loop samples on a grid of 1/256, which 24 bits hold exactly. */
    float gridSample (int track, int channel, int i)
    {
        // The sum modulo 201 lies in 0..200, and minus 100 that becomes -100..100, so samples stay
        // within ±100/256. For example, track 2, channel 1, i 3 gives 111+22+5 = 138, then 38/256
        // = 0.1484375.
        return (float) (((i * 37 + track * 11 + channel * 5) % 201) - 100) / 256.0f;
    }

    void fillTrack (LoopEngine& engine, int index, int length)
    {
        // The engine's lock is held across the whole fill, so the buffer and the atomics change
        // together.
        const juce::ScopedLock sl (engine.lock);
        auto& track = engine.getTrack (index);

        for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                track.loopBuffer.setSample (c, i, gridSample (index, c, i));

        // The samples are written before the length, record position and Playing state are set.
        // The track then plays exactly the first length samples it was given.
        track.lengthSamples.exchange (length);
        track.recordPosition.exchange (length);
        track.state.exchange (LoopEngine::Playing);
    }

    /** Three tracks at 48 kHz stereo (keep in step with check_state_archive.py):
        1: 6 samples with an audible overdub layer of 1/8 and untagged MIDI at samples 0 and 3;
        2: armed, no loop yet;
        3: 24000 samples tagged as 2 beats (240 bpm, 4 beats a bar) with a bypassed layer,
           gain 0.5, muted, MIDI routing, and a note at sample 12000.
    */
    int saveState (const juce::File& file)
    {
        LoopEngine engine;
        // Prepares at 48 kHz with blocks of 512 and 2 channels. Loop buffers must exist before
        // fillTrack and the overdub loops write into them.
        engine.prepare (48000.0, 512, 2);
        engine.setTrackCount (3);
        engine.prepareLoopBuffers (false);

        fillTrack (engine, 0, 6);
        auto& first = engine.getTrack (0);
        // The layer is cleared first, so only the first 6 samples hold 0.125 and the rest read as
        // silence.
        first.overdubLayer.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6; ++i)
                first.overdubLayer.setSample (c, i, 0.125f);
        first.layerHasContent.exchange (true);
        first.inputSource.exchange (1);
        first.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        first.midiEvents.addEvent (juce::MidiMessage::noteOff (1, 60), 3.0);
        // This links the note-off at sample 3 to the note-on at sample 0 before the state is
        // saved.
        first.midiEvents.updateMatchedPairs();

        // Track 2 is only set Armed. fillTrack is never called on it, so the saved state has no
        // loop for it.
        engine.getTrack (1).state.exchange (LoopEngine::Armed);

        fillTrack (engine, 2, 24000);
        auto& third = engine.getTrack (2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 24000; ++i)
                third.overdubLayer.setSample (c, i, 0.5f);
        third.layerHasContent.exchange (true);
        third.layerBypassed.exchange (true);
        third.gain.exchange (0.5f);
        third.muted.exchange (true);
        third.midiInChannel.exchange (3);
        third.midiOutChannel.exchange (9);
        third.midiInDeviceId = "keys-in";
        third.beats.exchange (2);
        third.midiEvents.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 12000.0);
        // With 4 beats a bar, 2 beats over 24000 samples at 48 kHz is half a second, which is 240
        // bpm.
        engine.setBeatsPerBar (4);

        juce::MemoryBlock blob;
        engine.saveState (blob);

        // Both an empty blob and a failed write give exit code 1. A blob is never written as an
        // empty file.
        if (blob.isEmpty() || ! file.replaceWithData (blob.getData(), blob.getSize()))
        {
            std::cerr << "no state written\n";
            return 1;
        }

        return 0;
    }

    /** Prints one line per fact of the engine after loading the blob. */
    int loadState (const juce::File& file)
    {
        juce::MemoryBlock blob;
        // The load's result is ignored: a missing file leaves the blob empty, and the "loaded"
        // line then shows how loadState handles that.
        file.loadFileAsData (blob);

        LoopEngine engine;
        engine.prepare (48000.0, 512, 2);
        // The engine starts with 2 tracks, so the "engine" line shows the track count that
        // loadState leaves.
        engine.setTrackCount (2);
        engine.prepareLoopBuffers (false);

        std::cout << "loaded " << (engine.loadState (blob) ? 1 : 0) << "\n";
        std::cout << "engine " << engine.getNumTracks() << " " << engine.getBeatsPerBar() << "\n";

        for (int i = 0; i < engine.getNumTracks(); ++i)
        {
            auto& t = engine.getTrack (i);
            std::cout << "track " << i << " " << LoopEngine::trackStateName (t.state.load()) << " "
                      << t.lengthSamples.load() << " " << t.gain.load() << " " << (t.muted.load() ? 1 : 0) << " "
                      << t.beats.load() << " " << t.playhead.load() << "\n";

            if (t.lengthSamples.load() > 0)
            {
                std::cout << "audio " << i;
                // At most 8 samples are printed. Scaled by 8388608 (2^23), a value on gridSample's
                // 1/256 grid prints as an exact multiple of 32768; for example, 0.1484375 prints
                // as 1245184.
                for (int s = 0; s < juce::jmin (8, t.lengthSamples.load()); ++s)
                    std::cout << " " << juce::roundToInt (t.loopBuffer.getSample (0, s) * 8388608.0f)
                              << "/" << juce::roundToInt (t.loopBuffer.getSample (1, s) * 8388608.0f);
                std::cout << "\n";
            }

            if (t.midiEvents.getNumEvents() > 0)
            {
                std::cout << "midi " << i;
                for (const auto* e : t.midiEvents)
                    std::cout << " " << juce::roundToInt (e->message.getTimeStamp()) << ":"
                              << juce::String::toHexString (e->message.getRawData(), e->message.getRawDataSize(), 0);
                std::cout << "\n";
            }
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    // The program name in argv[0] is skipped, so args[0] is the mode.
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 2 && args[0] == "write")
        return write (juce::File (args[1]));

    if (args.size() == 3 && args[0] == "read")
        return read (juce::File (args[1]), juce::File (args[2]));

    if (args.size() == 2 && args[0] == "state")
        return saveState (juce::File (args[1]));

    if (args.size() == 2 && args[0] == "load-state")
        return loadState (juce::File (args[1]));

    // Anything other than the four exact argument shapes prints usage and returns 2, which keeps
    // it apart from the modes' failure code 1.
    std::cerr << "usage: WhirliganderLoopFileWriter write <folder> | read <zip> <library> | state <file> | load-state <file>\n";
    return 2;
}
