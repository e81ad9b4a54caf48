// Loads the built VST3 bundle through JUCE's VST3 hosting, the way a DAW does, and drives it:
// identity, buses, blocks, a loop state handed into one instance and out of another, and what
// the host is told when the loops change.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/MessageLoopPump.h"
#include "support/TemporaryHome.h"
#include "ui/XvfbDisplay.h"

#include <atomic>
#include <dlfcn.h>
#include <thread>

namespace
{
    // The bundle path is fixed when the tests are built; every test loads the plug-in from this
    // one bundle, and main keeps its library loaded for the whole run.
    const juce::File bundle { WHIRLIGANDER_VST3_BUNDLE };

    /** The plug-in reads its settings file once in a process, when its first editor opens. */
    bool editorOpenedInThisProcess = false;

    // A failed load leaves instance null and error set, so each test asserts on instance and
    // streams error as the message.
    struct LoadedPlugin
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String error;
    };

    // Scans the bundle with JUCE's VST3 format and copies only the first description it reports;
    // returns null when the scan finds none, e.g. when the bundle is missing.
    std::unique_ptr<juce::PluginDescription> describeBundle()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
            return {};

        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    // The instance comes back unprepared: each caller must still call prepareToPlay before
    // processBlock, and may choose other values than the rate and block size given here.
    LoadedPlugin loadPlugin (double rate = 48000.0, int blockSize = 512)
    {
        LoadedPlugin loaded;
        auto description = describeBundle();

        if (description == nullptr)
        {
            loaded.error = "no plug-in found in " + bundle.getFullPathName();
            return loaded;
        }

        juce::VST3PluginFormat format;
        loaded.instance = format.createInstanceFromDescription (*description, rate, blockSize, loaded.error);
        return loaded;
    }

    // The buffer has as many channels as the larger of the plug-in's inputs and outputs, because
    // processBlock takes one buffer for both directions. Every channel, output-only ones too, is
    // refilled each block with the same sine of peak 0.25, and a note-on goes in at sample 3.
    // After each block every output channel must peak at or below 1.0.
    void processBlocks (juce::AudioPluginInstance& plugin, int numSamples, int numBlocks)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(),
                                                     plugin.getTotalNumOutputChannels()), numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < numSamples; ++s)
                    buffer.setSample (c, s, 0.25f * std::sin ((float) s * 0.05f));

            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
            plugin.processBlock (buffer, midi);

            for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
                ASSERT_TRUE (buffer.getMagnitude (c, 0, numSamples) <= 1.0f);
        }
    }
}

// Reads only the description the VST3 scan produces, without creating an instance, so a failure
// here points at the bundle's metadata rather than the plug-in's code.
TEST (PluginHost, TheBundleDescribesWhirligander)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    auto description = describeBundle();
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->name, "Whirligander");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->version, "0.1.0");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_TRUE (description->category.contains ("Fx")) << description->category;
}

// The eight inputs are named as stereo pairs after the first ("Input", then "Input 3-4" up to
// "Input 15-16"); the single output bus is stereo, and the plug-in both takes and sends MIDI.
TEST (PluginHost, LoadsWithEightNamedInputBusesAndOneOutput)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    EXPECT_EQ (plugin.getName(), "Whirligander");
    ASSERT_EQ (plugin.getBusCount (true), 8);
    ASSERT_EQ (plugin.getBusCount (false), 1);

    const juce::StringArray expected { "Input", "Input 3-4", "Input 5-6", "Input 7-8",
                                       "Input 9-10", "Input 11-12", "Input 13-14", "Input 15-16" };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (plugin.getBus (true, i)->getName(), expected[i]);

    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());
}

// Every block size used (256, 100, 1) is at most the 256 given to prepareToPlay. After
// releaseResources the same instance is prepared again at a new rate and a larger block of 1024
// samples.
TEST (PluginHost, ProcessesBlocksOfChangingSizes)
{
    auto loaded = loadPlugin (44100.0, 256);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    plugin.prepareToPlay (44100.0, 256);
    processBlocks (plugin, 256, 50);
    processBlocks (plugin, 100, 10);
    processBlocks (plugin, 1, 5);
    plugin.releaseResources();

    plugin.prepareToPlay (96000.0, 1024);
    processBlocks (plugin, 1024, 20);
    plugin.releaseResources();
}

//==============================================================================
// A loop state built here with JUCE's own zip, WAV and MIDI code, without the plug-in's, and
// read back the same way: project/project.xml, then each track's WAV and, when it has MIDI,
// its MIDI file, all stored.
namespace
{
    // The rate of the WAV files and the tempo of the MIDI files the test writes, and the rate
    // every instance in the state tests is prepared at.
    constexpr double kRate = 48000.0;
    // The tolerance of one step of a 24-bit sample: the WAVs are written at 24 bits, so each
    // sample read back may differ from the built value by at most this much.
    constexpr double kSampleStep = 1.0 / 8388607.0;

    // index is the zero-based track slot: it becomes index + 1 in project.xml and names the files.
    // midiOutChannel 0 means the attribute is not written at all.
    struct TestTrack
    {
        int index, channels, length;
        float gain;
        bool muted;
        int midiOutChannel;
        std::vector<std::pair<int, juce::MidiMessage>> midi;   // sample position, message

        // A pure function of track, channel and position, so expectArchiveHolds recomputes the
        // expected samples instead of keeping a copy. For index 0, channel 0, i 0 it gives sin
        // (0.001) * 0.9, about 0.0009.
        float sample (int channel, int i) const
        {
            return (float) std::sin (0.001 * (i + 1) * (index + 1) + channel) * 0.9f;
        }
    };

    // Track slot 0 is stereo with 12000 samples and three MIDI events, the last a controller on
    // channel 2. Slot 2 is mono with 7000 samples, muted, gain 1.5 and MIDI out channel 10, with
    // no MIDI file. Slot 1 is left empty, and the take test later records into it.
    std::vector<TestTrack> makeTestTracks()
    {
        return {
            { 0, 2, 12000, 0.75f, false, 0, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                               { 6000, juce::MidiMessage::noteOff (1, 60) },
                                               { 9001, juce::MidiMessage::controllerEvent (2, 7, 64) } } },
            { 2, 1, 7000, 1.5f, true, 10, {} },
        };
    }

    // Index 0 with ".wav" gives "track-01.wav"; index 2 with ".mid" gives "track-03.mid".
    juce::String trackName (int index, const char* extension)
    {
        return "track-" + juce::String (index + 1).paddedLeft ('0', 2) + extension;
    }

    // Writes the track at kRate and 24 bits into memory. The writer owns the MemoryOutputStream it
    // is given.
    juce::MemoryBlock encodeWav (const TestTrack& t)
    {
        juce::AudioBuffer<float> audio (t.channels, t.length);
        for (int c = 0; c < t.channels; ++c)
            for (int i = 0; i < t.length; ++i)
                audio.setSample (c, i, t.sample (c, i));

        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                              kRate, (unsigned int) t.channels, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, t.length);
        // Destroying the writer finishes the WAV before bytes is returned; without this the
        // header's sizes would not be filled in.
        writer.reset();
        return bytes;
    }

    /** One tick per sample: 960 ticks a quarter note at 960000000 / rate microseconds. */
    juce::MemoryBlock encodeMidi (const TestTrack& t)
    {
        // With 960 ticks a quarter and a tempo of 960000000 / 48000 = 20000 microseconds a
        // quarter, one tick lasts 20000 / 960 microseconds, i.e. 1/48000 s, so each event's sample
        // position is written directly as its tick.
        juce::MidiMessageSequence tempo, events;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (960000000.0 / kRate)), 0.0);

        for (const auto& [position, message] : t.midi)
            events.addEvent (message, (double) position);

        juce::MidiFile file;
        file.setTicksPerQuarterNote (960);
        file.addTrack (tempo);
        file.addTrack (events);

        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        // Format 1: the tempo and the events go in separate tracks; expectArchiveHolds later skips
        // meta events, so only the events track is compared.
        file.writeTo (out, 1);
        return bytes;
    }

    // project.xml says trackCount 3 but lists only the tracks given, so slot 2 is written as index
    // 3 and slot 1 stays absent. The archive holds project.xml first, then each track's WAV and,
    // where it has MIDI, its MIDI file, all under "project/".
    juce::MemoryBlock buildStateArchive (const std::vector<TestTrack>& tracks)
    {
        juce::XmlElement root ("whirligander-project");
        root.setAttribute ("version", "1");
        root.setAttribute ("sampleRate", kRate);
        root.setAttribute ("trackCount", 3);
        auto* list = root.createNewChildElement ("tracks");

        std::vector<std::pair<juce::String, juce::MemoryBlock>> files;

        for (const auto& t : tracks)
        {
            auto* e = list->createNewChildElement ("track");
            e->setAttribute ("index", t.index + 1);
            e->setAttribute ("file", trackName (t.index, ".wav"));
            e->setAttribute ("lengthSamples", t.length);
            e->setAttribute ("channels", t.channels);
            e->setAttribute ("inputSource", -1);
            e->setAttribute ("gain", (double) t.gain);
            e->setAttribute ("muted", t.muted ? "1" : "0");

            if (t.midiOutChannel != 0)
                e->setAttribute ("midiOutChannel", t.midiOutChannel);

            files.emplace_back (trackName (t.index, ".wav"), encodeWav (t));

            if (! t.midi.empty())
            {
                e->setAttribute ("midiFile", trackName (t.index, ".mid"));
                files.emplace_back (trackName (t.index, ".mid"), encodeMidi (t));
            }
        }

        // The inner scope ends the MemoryOutputStream before xml is copied into files, so the
        // block holds the finished text.
        juce::MemoryBlock xml;
        {
            juce::MemoryOutputStream out (xml, false);
            root.writeTo (out);
        }
        // Inserted at the front so that the entry order matches the order expectArchiveHolds
        // asserts.
        files.insert (files.begin(), { "project.xml", xml });

        juce::ZipFile::Builder builder;
        const auto now = juce::Time::getCurrentTime();

        // A compression level of 0 stores every entry; all entries share one timestamp.
        for (auto& [name, bytes] : files)
            builder.addEntry (new juce::MemoryInputStream (bytes, false), 0, "project/" + name, now);

        juce::MemoryBlock archive;
        {
            juce::MemoryOutputStream out (archive, false);
            builder.writeToStream (out, nullptr);
        }
        return archive;
    }

    /** The plug-in's state as a VST3 host keeps it: the component's stream in base64. */
    juce::MemoryBlock wrapForHost (const juce::MemoryBlock& componentState)
    {
        // Builds the same XML shape that getXmlFromBinary reads in unwrapFromHost, with the
        // plug-in's bytes in base64 under IComponent, and wraps it in JUCE's binary XML form.
        // setStateInformation takes these bytes as if a host had saved them.
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (state, wrapped);
        return wrapped;
    }

    /** The plug-in's own bytes from what the host got: the component's stream without the
        private trailer the plug-in framework appends (zeros, its data, its size, its name).
    */
    juce::MemoryBlock unwrapFromHost (const juce::MemoryBlock& hostState)
    {
        // Returns an empty block when the data is not binary XML or has no IComponent child;
        // expectArchiveHolds then fails on it as an archive.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return {};

        juce::MemoryBlock component;
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

        const juce::String magic ("JUCEPrivateData");
        auto size = component.getSize();
        const auto magicLength = (size_t) magic.length();

        // Removes the trailer only if the component stream ends with the magic name and has room
        // for it and two 8-byte fields. With N plug-in bytes, 8 zero bytes, P private bytes, the
        // 8-byte size P and the 15-byte name, size becomes (N + 8 + P + 8 + 15) - 15 - 8 - P - 8 =
        // N.
        if (size >= magicLength + 16
            && juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + size - magicLength, (int) magicLength) == magic)
        {
            juce::uint64 privateSize = 0;
            // The size field sits in the 8 bytes just before the name, stored little-endian, hence
            // the swap on big-endian machines.
            component.copyTo (&privateSize, (int) (size - magicLength - 8), 8);
            privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
            size -= magicLength + 8 + (size_t) privateSize + 8;
        }

        return { component.getData(), size };
    }

    // Returns null when the archive has no entry of that name; otherwise the caller owns the
    // stream.
    std::unique_ptr<juce::InputStream> openEntry (juce::ZipFile& zip, const juce::String& name)
    {
        if (const auto* entry = zip.getEntry (name))
            return std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (*entry));

        return {};
    }

    /** Checks an archive the plug-in wrote against the tracks the test built. */
    void expectArchiveHolds (const juce::MemoryBlock& archive, const std::vector<TestTrack>& tracks)
    {
        // in must outlive zip, which reads its entries from it.
        juce::MemoryInputStream in (archive, false);
        juce::ZipFile zip (in);

        juce::StringArray expectedNames { "project/project.xml" };
        for (const auto& t : tracks)
        {
            expectedNames.add ("project/" + trackName (t.index, ".wav"));
            if (! t.midi.empty())
                expectedNames.add ("project/" + trackName (t.index, ".mid"));
        }

        juce::StringArray names;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.add (zip.getEntry (i)->filename);

        // The comparison is ordered: the plug-in must write the entries in the same order as
        // buildStateArchive, not only the same set.
        ASSERT_EQ (names, expectedNames);

        const auto xmlStream = openEntry (zip, "project/project.xml");
        ASSERT_NE (xmlStream, nullptr);
        const auto root = juce::parseXML (xmlStream->readEntireStreamAsString());
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getTagName(), "whirligander-project");
        // Exact comparison: 48000 is written and read back without rounding.
        EXPECT_EQ (root->getDoubleAttribute ("sampleRate"), kRate);
        EXPECT_EQ (root->getIntAttribute ("trackCount"), 3);

        const auto* list = root->getChildByName ("tracks");
        ASSERT_NE (list, nullptr);
        ASSERT_EQ (list->getNumChildElements(), (int) tracks.size());

        // Track elements are matched by position, so the plug-in must keep them in the order
        // built.
        for (size_t n = 0; n < tracks.size(); ++n)
        {
            const auto& t = tracks[n];
            const auto* e = list->getChildElement ((int) n);
            SCOPED_TRACE (t.index);

            EXPECT_EQ (e->getIntAttribute ("index"), t.index + 1);
            EXPECT_EQ (e->getIntAttribute ("lengthSamples"), t.length);
            // Compared as floats: 0.75 and 1.5 pass through the double attribute without loss.
            EXPECT_EQ ((float) e->getDoubleAttribute ("gain"), t.gain);
            EXPECT_EQ (e->getBoolAttribute ("muted"), t.muted);
            // getIntAttribute gives 0 when the attribute is absent, which matches slot 0's
            // midiOutChannel of 0, for which buildStateArchive writes no attribute.
            EXPECT_EQ (e->getIntAttribute ("midiOutChannel"), t.midiOutChannel);

            juce::WavAudioFormat wav;
            // The zip entry's stream is released to the reader, which owns and deletes it from
            // then on.
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (openEntry (zip, "project/" + trackName (t.index, ".wav")).release(), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->bitsPerSample, 24u);
            EXPECT_EQ (reader->sampleRate, kRate);
            ASSERT_EQ ((int) reader->lengthInSamples, t.length);

            // Sized by the channels the plug-in saved, which may be more than were built; the loop
            // below maps every extra channel to the track's last built channel.
            juce::AudioBuffer<float> audio ((int) reader->numChannels, t.length);
            ASSERT_TRUE (reader->read (&audio, 0, t.length, 0, true, true));

            // Every saved channel holds the loop as built; a mono loop comes back on both.
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int i = 0; i < t.length; ++i)
                    ASSERT_NEAR (audio.getSample (c, i), t.sample (juce::jmin (c, t.channels - 1), i), kSampleStep)
                        << "channel " << c << " sample " << i;

            if (t.midi.empty())
                continue;

            juce::MidiFile midi;
            const auto midiStream = openEntry (zip, "project/" + trackName (t.index, ".mid"));
            ASSERT_NE (midiStream, nullptr);
            ASSERT_TRUE (midi.readFrom (*midiStream));
            midi.convertTimestampTicksToSeconds();

            // Tempo and other meta events are left out. Timestamps are converted to seconds by
            // convertTimestampTicksToSeconds and back to samples at kRate: the controller at 9001
            // ticks is 9001 / 48000 s and rounds back to 9001.
            std::vector<std::pair<int, juce::MidiMessage>> events;
            for (int track = 0; track < midi.getNumTracks(); ++track)
                for (const auto* holder : *midi.getTrack (track))
                    if (! holder->message.isMetaEvent())
                        events.emplace_back ((int) std::lround (holder->message.getTimeStamp() * kRate), holder->message);

            ASSERT_EQ (events.size(), t.midi.size());
            for (size_t i = 0; i < events.size(); ++i)
            {
                EXPECT_EQ (events[i].first, t.midi[i].first);
                // Messages are compared by their descriptions, so two events with the same text
                // count as equal.
                EXPECT_EQ (events[i].second.getDescription(), t.midi[i].second.getDescription());
            }
        }
    }
}

// The first instance loads the state from the test's own archive; its saved host bytes then go
// unchanged into the second. After 20 silent blocks the second must save the same loops again,
// sample for sample.
TEST (PluginHost, ABuiltStateGoesThroughTwoInstancesSampleForSample)
{
    const auto tracks = makeTestTracks();
    const auto archive = buildStateArchive (tracks);

    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE (first.instance, nullptr) << first.error;
    ASSERT_NE (second.instance, nullptr) << second.error;

    first.instance->prepareToPlay (kRate, 512);
    // prepareToPlay comes first, at the rate the archive was built with.
    first.instance->setStateInformation (wrapForHost (archive).getData(), (int) wrapForHost (archive).getSize());

    juce::MemoryBlock fromFirst;
    first.instance->getStateInformation (fromFirst);
    expectArchiveHolds (unwrapFromHost (fromFirst), tracks);

    second.instance->prepareToPlay (kRate, 512);
    // Fed the host bytes exactly as the first instance returned them, private trailer included.
    second.instance->setStateInformation (fromFirst.getData(), (int) fromFirst.getSize());

    // Blocks without input or MIDI: the restored loops are stopped and nothing records.
    juce::AudioBuffer<float> buffer (juce::jmax (second.instance->getTotalNumInputChannels(),
                                                 second.instance->getTotalNumOutputChannels()), 512);
    for (int i = 0; i < 20; ++i)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        second.instance->processBlock (buffer, midi);
    }

    juce::MemoryBlock fromSecond;
    second.instance->getStateInformation (fromSecond);
    expectArchiveHolds (unwrapFromHost (fromSecond), tracks);

    first.instance->releaseResources();
    second.instance->releaseResources();
}

// A good state is loaded first, so that each refused state can be checked against loops that are
// already there.
TEST (PluginHost, DamagedStatesAreRefusedAndTheLoopKept)
{
    const auto tracks = makeTestTracks();
    const auto archive = buildStateArchive (tracks);

    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (kRate, 512);
    plugin.setStateInformation (wrapForHost (archive).getData(), (int) wrapForHost (archive).getSize());

    // The first half of the archive only: the zip's central directory at the end of the archive is
    // cut off.
    const juce::MemoryBlock truncated (archive.getData(), archive.getSize() / 2);
    const juce::MemoryBlock garbage ("no archive here", 15);

    // Each damaged archive is wrapped the way a host keeps state, so only the plug-in's own bytes
    // are bad. The loops must still be the ones built before.
    for (const auto& damaged : { truncated, garbage })
    {
        const auto wrapped = wrapForHost (damaged);
        plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());

        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        expectArchiveHolds (unwrapFromHost (state), tracks);
    }

    plugin.releaseResources();
}

//==============================================================================
// The editor in a host window on an X server of the test's own: opened, sized by the host and
// closed again while the host's audio thread goes on processing blocks.
TEST (PluginHostEditor, OpensResizesAndClosesWhileBlocksAreProcessed)
{
    // One X server is shared by the process; without one the test is skipped, not failed.
    const auto& display = XvfbDisplay::getShared();

    if (! display.isRunning())
        GTEST_SKIP() << "No X display for the editor: " << display.getProblem();

    auto loaded = loadPlugin (48000.0, 256);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (plugin.hasEditor());
    // Set before the editor opens, because opening it makes the plug-in read its settings, which
    // the later settings test depends on.
    editorOpenedInThisProcess = true;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Stands in for the host's audio thread: silent blocks every 2 ms until stop is set. blocks
    // counts them for the check after the editor closes.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            midi.clear();
            plugin.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Two rounds: the editor must open again on the same instance after being closed.
    for (int round = 0; round < 2; ++round)
    {
        // Owned by the test, not the window: setContentNonOwned leaves its deletion to the
        // unique_ptr.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("Host", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        runMessageLoopFor (400);

        // Size the editor opens at, as seen after the message loop has run for the window to
        // appear.
        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 800);

        // The host resizes within the editor's limits, and is held to them beyond.
        editor->setSize (900, 600);
        runMessageLoopFor (200);
        EXPECT_EQ (editor->getBounds().getWidth(), 900);

        // Below the editor's limits: the request is clamped to the smallest size it allows, 640 by
        // 400.
        editor->setSize (200, 100);
        runMessageLoopFor (100);
        EXPECT_EQ (editor->getWidth(), 640);
        EXPECT_EQ (editor->getHeight(), 400);

        // The framework's embedding of a plug-in window in a host window posts work for its
        // window events that assumes the embedding still exists when the work runs: the host
        // lets that work run before it closes the editor.
        runMessageLoopFor (300);
        // Runs any messages still queued after the timed wait, before the content is removed and
        // the editor destroyed.
        dispatchPendingMessages();

        // The window is detached from the editor before the editor is destroyed, because the
        // window holds it without owning it.
        window.clearContentComponent();
        editor = nullptr;
        runMessageLoopFor (100);
    }

    // Waits for the next block rather than for a time, so a slow machine cannot fail it.
    const auto before = blocks.load();
    // The limit passed to runMessageLoopUntil is only an upper bound; the wait ends with the first
    // block counted after before.
    runMessageLoopUntil ([&] { return blocks.load() > before; }, 20000);
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), before) << "blocks went on after the editor closed";
    plugin.releaseResources();
}

//==============================================================================
// What the host hears of the loops, with the editor open in its window: a mute and a take,
// both fired by host notes bound to the editor's actions, mark the host's project as modified;
// opening the editor, blocks with input (the meters) and the loops playing change nothing.
namespace
{
    // Host note numbers that the settings bind to track 1's mute, track 2's tap and "play all";
    // each arrives on MIDI channel 1 at velocity 100.
    constexpr int kMuteNote = 70, kTapNote = 71, kPlayAllNote = 72;

    /** Counts the plug-in's word that its state changed (the VST3 component's dirty flag). */
    struct StateChangeCounter final : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        // Only non-parameter state changes count; parameter changes and other change details are
        // ignored.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++count;
        }

        std::atomic<int> count { 0 };
    };

    /** Settings in the test's own home: notes bound to track 1's mute, track 2's tap and
        "play all", and sync record off, so that a tap starts and ends a recording at once.
    */
    void writeNoteBindings (const TemporaryHome& home)
    {
        // Each binding is a JSON object for a note on the given number; the whole map is one
        // string value in the settings XML.
        const auto binding = [] (int note)
        {
            return "{\"device\": \"\", \"channel\": 0, \"kind\": \"note\", \"dataByte\": " + juce::String (note) + "}";
        };

        juce::XmlElement settings ("PROPERTIES");
        const auto add = [&settings] (const juce::String& name, const juce::String& value)
        {
            auto* e = settings.createNewChildElement ("VALUE");
            e->setAttribute ("name", name);
            e->setAttribute ("val", value);
        };

        add ("midiMappings", "{\"track.1.muteToggle\": " + binding (kMuteNote)
                                + ", \"track.2.tap\": " + binding (kTapNote)
                                + ", \"global.playAll\": " + binding (kPlayAllNote) + "}");
        add ("syncRecord", "0");

        // Written under the temporary home's product folder, where the plug-in looks when its
        // editor first opens; the folder is created first because the home starts empty.
        const auto file = home.getProductFolder().getChildFile ("Whirligander.settings");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.writeTo (file));
    }

    /** Runs host blocks: a level on every input channel, and a note when asked. */
    struct HostBlocks
    {
        // One buffer serves inputs and outputs alike, sized as in processBlocks, and is reused for
        // every block.
        explicit HostBlocks (juce::AudioPluginInstance& p)
            : plugin (p),
              buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512)
        {
        }

        // Fills every channel, output-only ones too, with a constant inputLevel, so the plug-in's
        // meters see a level on every input. A note is sent only when note is 0 or more, at sample
        // 0.
        void run (float inputLevel, int note = -1)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), inputLevel, buffer.getNumSamples());

            midi.clear();

            if (note >= 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            plugin.processBlock (buffer, midi);
        }

        // Read after run: the largest peak over the output channels of the buffer processBlock has
        // just written.
        float outputLevel() const
        {
            auto level = 0.0f;

            for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
                level = juce::jmax (level, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

            return level;
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    /** The plug-in's own state bytes, as the host has them now. */
    juce::MemoryBlock pluginState (juce::AudioPluginInstance& plugin)
    {
        // Unwraps what getStateInformation returns, so callers compare and parse the plug-in's zip
        // archive, not the host's XML wrapper.
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return unwrapFromHost (state);
    }

    /** The "track" element of a track index in a state's project.xml, or nullptr. */
    std::unique_ptr<juce::XmlElement> stateTrack (const juce::MemoryBlock& state, int index)
    {
        // Returns null when the state is not a zip, has no project.xml or lists no track of that
        // index. The match uses the stored index, index + 1, so slot 1 is the element with index
        // 2.
        juce::MemoryInputStream in (state, false);
        juce::ZipFile zip (in);
        const auto xmlStream = openEntry (zip, "project/project.xml");

        if (xmlStream == nullptr)
            return {};

        const auto root = juce::parseXML (xmlStream->readEntireStreamAsString());

        if (root != nullptr)
            if (const auto* list = root->getChildByName ("tracks"))
                for (const auto* e : list->getChildIterator())
                    if (e->getIntAttribute ("index") == index + 1)
                        return std::make_unique<juce::XmlElement> (*e);

        return {};
    }
}

TEST (PluginHostEditor, AMuteAndATakeMarkTheProjectModifiedAndNothingElseDoes)
{
    const auto& display = XvfbDisplay::getShared();

    if (! display.isRunning())
        GTEST_SKIP() << "No X display for the editor: " << display.getProblem();

    // The settings are read only once per process, so if an earlier test has opened an editor the
    // bindings written here would be ignored.
    if (editorOpenedInThisProcess)
        GTEST_SKIP() << "The plug-in has read its settings in this process already; run this test in a process of its own, as ctest does";

    TemporaryHome home;
    // Written before the plug-in is loaded and its editor opened, so the bindings are there when
    // the settings are read.
    writeNoteBindings (home);

    auto loaded = loadPlugin (kRate, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    StateChangeCounter changes;
    // Attached before the state is loaded, so the later check that the count is still 0 also
    // covers loading the state.
    plugin.addListener (&changes);

    plugin.prepareToPlay (kRate, 512);
    const auto archive = wrapForHost (buildStateArchive (makeTestTracks()));
    plugin.setStateInformation (archive.getData(), (int) archive.getSize());
    // The baseline that the state must still equal after the editor, the meters and playback.
    const auto loadedState = pluginState (plugin);
    ASSERT_NE (stateTrack (loadedState, 0), nullptr);

    editorOpenedInThisProcess = true;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("Host", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);

    HostBlocks blocks (plugin);
    // Runs one block per poll of runMessageLoopUntil, then checks condition; true only if
    // condition held before the limit ran out.
    const auto runBlockUntil = [&] (float inputLevel, const std::function<bool()>& condition)
    {
        return runMessageLoopUntil ([&] { blocks.run (inputLevel); return condition(); }, 20000);
    };

    // The meters and the loops playing.
    for (int i = 0; i < 20; ++i)
    {
        // Input at 0.3 on every channel drives the meters; pending messages run after each block
        // so the open editor can show them.
        blocks.run (0.3f);
        dispatchPendingMessages();
    }

    // "Play all" at silent input: the output level can come only from the loops that were loaded.
    blocks.run (0.0f, kPlayAllNote);
    ASSERT_TRUE (runBlockUntil (0.0f, [&] { return blocks.outputLevel() > 0.1f; })) << "the loops play";

    // Nothing up to here may change the saved bytes or raise the flag the host sees.
    EXPECT_EQ (pluginState (plugin), loadedState) << "the editor, the meters and playing changed the state";
    EXPECT_EQ (changes.count.load(), 0);

    // A mute: one change.
    blocks.run (0.0f, kMuteNote);
    // Blocks keep running until the mute is signalled; after that exactly one change is expected,
    // and the stored track must be muted.
    ASSERT_TRUE (runBlockUntil (0.0f, [&] { return changes.count.load() > 0; })) << "the mute never reached the host";
    EXPECT_EQ (changes.count.load(), 1);
    const auto muted = stateTrack (pluginState (plugin), 0);
    ASSERT_NE (muted, nullptr);
    EXPECT_TRUE (muted->getBoolAttribute ("muted"));

    // A take on the empty second track: the host hears of it as it records.
    const auto beforeTake = changes.count.load();
    // With sync record off the tap starts recording at once, on input level 0.3; the host must
    // hear a change while the take is still recording.
    blocks.run (0.3f, kTapNote);
    ASSERT_TRUE (runBlockUntil (0.3f, [&] { return changes.count.load() > beforeTake; })) << "the take never reached the host";

    // Forty more blocks of 512 samples, 20480 samples of input in all, before the second tap ends
    // the take.
    for (int i = 0; i < 40; ++i)
        blocks.run (0.3f);

    blocks.run (0.3f, kTapNote);
    // The take is closed once track 2 (slot 1) appears in the saved project.xml.
    ASSERT_TRUE (runBlockUntil (0.3f, [&] { return stateTrack (pluginState (plugin), 1) != nullptr; })) << "the take was not closed";

    // Content is removed and the editor destroyed before the listener and the instance's resources
    // go.
    window.clearContentComponent();
    editor = nullptr;
    dispatchPendingMessages();
    plugin.removeListener (&changes);
    plugin.releaseResources();
}

int main (int argc, char** argv)
{
    // Hosts unload a plug-in's module when its last instance goes. Here it stays loaded, so
    // that the leak checker at exit still sees the module's own globals and what they hold
    // (its framework's caches of fonts and window resources), and reports only real leaks.
    dlopen (bundle.getChildFile ("Contents/x86_64-linux/Whirligander.so").getFullPathName().toRawUTF8(),
            RTLD_NOW | RTLD_NODELETE);

    // JUCE's GUI and message thread are set up before any test runs, and last until RUN_ALL_TESTS
    // returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
