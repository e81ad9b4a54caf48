// Writes loop folders and a loop zip for the independent reader (check_loop_files.py), and
// reads back loops that the reader made itself. Not part of the gtest binary.
//
//   WhirliganderLoopFileWriter write <folder>          saves "Groove" and "Slow" and exports Groove.zip
//   WhirliganderLoopFileWriter read <zip> <library>    imports the zip and prints what it holds

#include "project/AudioSidecar.h"
#include "project/LoopFolder.h"
#include "project/LoopZip.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"

#include <iostream>

namespace
{
    TrackContent makeTrack (int index, std::initializer_list<std::initializer_list<float>> channels)
    {
        TrackContent t;
        t.index = index;
        t.lengthSamples = (int) channels.begin()->size();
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

    int write (const juce::File& folder)
    {
        ProjectContent groove;
        groove.trackCount = 4;
        groove.sampleRate = 48000.0;
        groove.bpm = 120.0;
        groove.beatsPerBar = 4;

        auto t0 = makeTrack (0, { { 0.0f, 0.5f, -0.5f, 0.25f, -1.0f } });
        t0.inputSource = 1;
        t0.inputSourceName = "In 1";
        t0.gain = 0.8f;
        groove.tracks.push_back (std::move (t0));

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

        auto t2 = makeTrack (2, { { 0.1f, 0.2f, 0.3f } });
        t2.midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 0.0);
        t2.midi.addEvent (juce::MidiMessage::noteOff (2, 64), 48000.0);
        groove.tracks.push_back (std::move (t2));

        ProjectContent slow;
        slow.trackCount = 1;
        slow.sampleRate = 48000.0;
        slow.bpm = 2.0;
        slow.beatsPerBar = 1;

        auto s0 = makeTrack (0, { { 0.0f, 0.0f } });
        s0.beats = 1;
        s0.midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 70), 48000.0);
        slow.tracks.push_back (std::move (s0));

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

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 2 && args[0] == "write")
        return write (juce::File (args[1]));

    if (args.size() == 3 && args[0] == "read")
        return read (juce::File (args[1]), juce::File (args[2]));

    std::cerr << "usage: WhirliganderLoopFileWriter write <folder> | read <zip> <library>\n";
    return 2;
}
