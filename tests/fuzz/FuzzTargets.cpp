/*
 * Gives each fuzz target a run function, which feeds arbitrary bytes to one of the program's
 * readers and checks its promises with require, and a seed maker, which builds valid inputs with
 * the program's own writers. Most seeds come from one small ProjectContent made by
 * makeSeedContent. Targets that need files share one sandbox folder per process under the temp
 * directory; each works in its own subfolder and deletes it after the run. initialise must be
 * called before any target runs, since it sets up JUCE and creates the sandbox; getAll and find
 * give the fixed table of targets.
 */
#include "FuzzTargets.h"

#include "audio/WhirliganderAudioProcessor.h"
#include "controls/BindingJson.h"
#include "controls/BindingMaps.h"
#include "controls/ControlsFile.h"
#include "engine/DrumSampleDecoder.h"
#include "project/AudioSidecar.h"
#include "project/CommitRecord.h"
#include "project/LoopFolder.h"
#include "project/LoopZip.h"
#include "project/MidiSidecar.h"
#include "project/ProjectXml.h"
#include "project/StateArchive.h"
#include "services/AppSettings.h"

#include <juce_events/juce_events.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace FuzzTargets
{
namespace
{
    /** Stops the process with the broken promise named: libFuzzer keeps the input, ctest
        reports the test as failed.
    */
    void require (bool condition, const char* promise)
    {
        if (! condition)
        {
            std::fprintf (stderr, "Broken promise: %s\n", promise);
            // abort does not unwind, so no handler can catch the failure and the run stops on the
            // input that broke the promise.
            std::abort();
        }
    }

    juce::String readText (const juce::uint8* data, size_t size)
    {
        // The conversion a file read makes of its bytes (byte order marks, UTF-16 included).
        juce::MemoryInputStream stream (data, size, false);
        return stream.readEntireStreamAsString();
    }

    /** A folder of this process's own for the targets that need files. */
    const juce::File& getSandbox()
    {
        // Built on the first call to getSandbox and deleted, with everything in it, when statics
        // are destroyed at exit; the Uuid keeps processes running side by side out of each other's
        // folders.
        struct Sandbox
        {
            Sandbox()  { folder.createDirectory(); }
            ~Sandbox() { folder.deleteRecursively(); }

            juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("whirligander-fuzz-" + juce::Uuid().toString()) };
        };

        // A function-local static, so the folder is made only once; initialise calls this, so it
        // exists before any target runs.
        static const Sandbox sandbox;
        return sandbox.folder;
    }

    juce::MemoryBlock toBlock (const juce::String& text)
    {
        // The text's UTF-8 bytes, without a terminating null.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    //==============================================================================
    /** A small loop as the engine would save it: two tracks, one with MIDI and a tempo. */
    ProjectContent makeSeedContent()
    {
        ProjectContent content;
        // Three slots with tracks only at 0 and 2, so the empty slot 1 is part of every seed.
        content.trackCount = 3;
        content.sampleRate = 8000.0;
        content.bpm = 120.0;
        content.beatsPerBar = 4;

        for (const auto index : { 0, 2 })
        {
            TrackContent track;
            track.index = index;
            track.lengthSamples = 64;
            track.inputSource = index;
            // Track 0: mono, gain 1, not muted, no beats; track 2: stereo, gain 0.5, muted, 4
            // beats, with MIDI and its own MIDI settings.
            track.gain = index == 0 ? 1.0f : 0.5f;
            track.muted = index == 2;
            track.beats = index == 2 ? 4 : 0;
            track.audio.setSize (index == 0 ? 1 : 2, 64);

            for (int c = 0; c < track.audio.getNumChannels(); ++c)
                for (int i = 0; i < 64; ++i)
                    track.audio.setSample (c, i, (float) std::sin (i * 0.3 + c) * 0.5f);

            if (index == 2)
            {
                track.midiInChannel = 3;
                track.midiOutDeviceId = "out";
                // A note on at timestamp 0, its note off at 32, and controller 7 on channel 2 at
                // 40.
                track.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
                track.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 32.0);
                track.midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 90), 40.0);
                // Links the note off to its note on in the sequence.
                track.midi.updateMatchedPairs();
            }

            content.tracks.push_back (std::move (track));
        }

        return content;
    }

    juce::MemoryBlock makeStateSeed()
    {
        juce::MemoryBlock blob;
        juce::String error;
        // Writes the content into blob; a failed write aborts, since a target without a valid seed
        // is useless.
        require (writeStateZip (makeSeedContent(), blob, error), "the state seed is written");
        return blob;
    }

    //==============================================================================
    /** The plug-in state, through the processor as a host gives it: restore, a few blocks
        with every loop playing, save. The processor runs at a low rate so that a state of
        128 tracks stays within the fuzzer's memory.
    */
    struct StateHarness
    {
        // Four blocks of 64 samples at 4000 Hz play 256 samples, 64 ms, per input.
        static constexpr double kRate = 4000.0;
        static constexpr int kBlock = 64;

        StateHarness()
        {
            processor.prepareToPlay (kRate, kBlock);
            // One buffer serves as both input and output in processBlock, so it takes the larger
            // of the two channel counts.
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
        }

        void run (const juce::uint8* data, size_t size)
        {
            // setStateInformation takes an int, so a larger input is cut to the int maximum rather
            // than wrapped to a negative size.
            processor.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
            // Asks for every restored loop to play, so the blocks below run over the restored
            // tracks and not just silence.
            processor.getEngine().requestPlayAll();

            for (int i = 0; i < 4; ++i)
            {
                // Cleared before each block, so the previous block's output is not fed back in as
                // input.
                buffer.clear();
                midi.clear();
                processor.processBlock (buffer, midi);
            }

            juce::MemoryBlock saved;
            // The saved state is dropped: what is checked is that saving right after the restore
            // and playback goes through.
            processor.getStateInformation (saved);
        }

        WhirliganderAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    void runState (const juce::uint8* data, size_t size)
    {
        // Built on first use and kept for the whole process, so each input is restored over
        // whatever the previous input left in the processor.
        static StateHarness harness;
        harness.run (data, size);
    }

    std::vector<juce::MemoryBlock> seedState()
    {
        return { makeStateSeed() };
    }

    //==============================================================================
    /** Files and folders directly inside a folder, by name. */
    juce::StringArray listNames (const juce::File& folder)
    {
        juce::StringArray names;

        // Only the folder's direct children, with links not followed, so a link to elsewhere
        // counts as one name.
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                        juce::File::FollowSymlinks::no))
            names.add (child.getFileName());

        // Sorted case-sensitively, so comparing with an expected StringArray does not depend on
        // the order the file system lists them in.
        names.sort (false);
        return names;
    }

    bool holdsSymbolicLink (const juce::File& folder)
    {
        // Searches the whole tree without following links, so a link pointing out of the folder is
        // found but never walked.
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                        juce::File::FollowSymlinks::no))
            if (child.isSymbolicLink())
                return true;

        return false;
    }

    /** A loop zip imported into a library four folders deep: nothing may appear beside the
        library at any level above it, and only the imported loop inside it.
    */
    void runLoopZip (const juce::uint8* data, size_t size)
    {
        const auto root = getSandbox().getChildFile ("zip");
        // The library sits at zip/a/b/c/library, so anything a zip entry writes by climbing up
        // one, two, three or four levels shows up in one of the listings below.
        const auto library = root.getChildFile ("a/b/c/library");
        // createDirectory makes the missing parent folders too.
        require (library.createDirectory().wasOk(), "the library folder is made");

        const auto zipFile = root.getChildFile ("in.zip");
        require (zipFile.replaceWithData (data, size), "the zip is written");

        const auto result = importProjectZip (zipFile, library);

        auto besideZip = listNames (root);
        besideZip.removeString ("in.zip");      // an empty zip is no file at all
        // Once the zip itself is left out, the zip folder must hold only "a".
        require (besideZip == juce::StringArray ("a"), "nothing is written beside the zip");
        require (listNames (root.getChildFile ("a")) == juce::StringArray ("b"), "nothing is written three levels up");
        require (listNames (root.getChildFile ("a/b")) == juce::StringArray ("c"), "nothing is written two levels up");
        require (listNames (root.getChildFile ("a/b/c")) == juce::StringArray ("library"), "nothing is written beside the library");

        const auto inside = listNames (library);

        if (result.ok)
        {
            // A success must name a loop folder sitting directly in the library, alone there, with
            // its project.xml and no symbolic link anywhere inside.
            require (result.file.getParentDirectory() == library, "the loop lies directly in the library");
            require (inside == juce::StringArray (result.file.getFileName()), "only the loop is left in the library");
            require (result.file.getChildFile ("project.xml").existsAsFile(), "the loop has its project.xml");
            require (! holdsSymbolicLink (result.file), "the loop holds no links");
        }
        else
        {
            // The leftover names are printed before the abort below, so a failed run shows what
            // the import left behind.
            if (! inside.isEmpty())
                std::fprintf (stderr, "Left after \"%s\": %s\n", result.error.toRawUTF8(), inside.joinIntoString (", ").toRawUTF8());

            require (inside.isEmpty(), "a failed import leaves nothing");
            require (result.error.isNotEmpty(), "a failed import says why");
        }

        // Deletes the whole zip folder, so the next input starts from nothing.
        root.deleteRecursively();
    }

    std::vector<juce::MemoryBlock> seedLoopZip()
    {
        const auto folder = getSandbox().getChildFile ("seed/Groove");
        // The seed loop is first saved as a folder, then exported as a zip by the program's own
        // writer; the folder and the zip are both removed once the bytes are read.
        require (saveProjectToFolder (makeSeedContent(), folder).ok, "the seed loop is saved");

        const auto zipFile = getSandbox().getChildFile ("seed/Groove.zip");
        require (exportProjectZip (folder, zipFile).ok, "the seed loop is exported");

        juce::MemoryBlock exported;
        require (zipFile.loadFileAsData (exported), "the seed zip is read");
        getSandbox().getChildFile ("seed").deleteRecursively();

        // The state archive has the same shape with stored entries, easier to mutate.
        return { exported, makeStateSeed() };
    }

    //==============================================================================
    void runProjectXml (const juce::uint8* data, size_t size)
    {
        const auto d = readProjectXmlData (data, size, 1);

        if (! d.ok)
        {
            require (d.error.isNotEmpty() && d.tracks.empty(), "a refused file says why and has no tracks");
            return;
        }

        // An accepted file must keep the ranges below: a track count of 1 to kMaxTrackSlots, every
        // index from 0 to count minus 1, no negative length, and a gain from 0 to 2.
        require (d.trackCount >= 1 && d.trackCount <= kMaxTrackSlots, "the track count is in range");

        for (const auto& t : d.tracks)
        {
            require (t.index >= 0 && t.index < d.trackCount, "every track lies within the track count");
            require (t.lengthSamples >= 0 && t.gain >= 0.0f && t.gain <= 2.0f, "lengths and gains are in range");
            // A file name that is not plain could point outside the loop folder.
            require (t.file.isEmpty() || isPlainFileName (t.file), "the audio file lies in the loop folder");
            require (t.midiFile.isEmpty() || isPlainFileName (t.midiFile), "the MIDI file lies in the loop folder");
        }
    }

    std::vector<juce::MemoryBlock> seedProjectXml()
    {
        juce::MemoryBlock xml;
        encodeProjectXml (makeSeedContent(), xml);
        return { xml };
    }

    //==============================================================================
    /** The loop sidecar reader and the drum sample decoder, on the same bytes. */
    void runWav (const juce::uint8* data, size_t size)
    {
        juce::AudioBuffer<float> out;
        juce::String error;

        // A successful read must give two channels, even for a mono file such as the first WAV
        // seed.
        if (decodeAudio (data, size, 8000 * 60, 0, out, error, "fuzz"))
            require (out.getNumChannels() == 2 && out.getNumSamples() >= 1, "a read gives two channels of audio");
        else
            require (error.isNotEmpty(), "a failed read says why");

        // The same bytes go through the drum decoder as a pad's data, with their size cut to the
        // int maximum.
        const DrumPad pad { "fuzz", 36, reinterpret_cast<const char*> (data), (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()) };
        const auto decoded = decodeDrumSample (pad, 44100.0);
        // Channels times samples is worked out in 64 bits, so the product cannot overflow int
        // before the limit is checked.
        require (decoded.getNumChannels() * (juce::int64) decoded.getNumSamples() <= kMaxDecodedSamples,
                 "a drum sample stays within its size");
    }

    std::vector<juce::MemoryBlock> seedWav()
    {
        std::vector<juce::MemoryBlock> seeds;

        // One WAV per seed track at 8000 Hz: a mono one from track 0 and a stereo one from track
        // 2.
        for (const auto& track : makeSeedContent().tracks)
        {
            juce::MemoryBlock wav;
            require (encodeWav (wav, track.audio, 8000.0), "the seed WAV is written");
            seeds.push_back (wav);
        }

        return seeds;
    }

    //==============================================================================
    void runMidi (const juce::uint8* data, size_t size)
    {
        juce::MidiMessageSequence sequence;
        juce::String error;

        if (! decodeMidiFile (data, size, 48000.0, sequence, error, "fuzz"))
        {
            // A failed read must give a reason and leave the sequence empty.
            require (error.isNotEmpty() && sequence.getNumEvents() == 0, "a failed read says why and gives nothing");
            return;
        }

        for (const auto* holder : sequence)
            require (std::isfinite (holder->message.getTimeStamp()), "every event has a time");
    }

    std::vector<juce::MemoryBlock> seedMidi()
    {
        const auto content = makeSeedContent();
        // tracks[1] is the track with index 2, the only one that has MIDI.
        const auto& midi = content.tracks[1].midi;
        juce::MemoryBlock tagged, untagged;
        require (encodeMidiFile (tagged, midi, content.sampleRate, content.bpm, content.beatsPerBar), "the seed MIDI is written");
        // The second seed is written with zero for both tempo and beats per bar, so the reader
        // also meets a file without them.
        require (encodeMidiFile (untagged, midi, content.sampleRate, 0.0, 0), "the seed MIDI is written");
        return { tagged, untagged };
    }

    //==============================================================================
    /** Bindings as the settings file keeps them and as the controls file holds both maps.
        Whatever is read must write out and read back to the same maps.
    */
    void runBindings (const juce::uint8* data, size_t size)
    {
        // Decoded the way a file's text is, so byte order marks and UTF-16 reach the JSON readers
        // as they would in use.
        const auto text = readText (data, size);

        MidiBindingMap midi;
        KeyBindingMap keys;

        if (midiBindingsFromJson (midi, text))
        {
            MidiBindingMap again;
            // Whatever map is read is written to JSON and read into a fresh map, which must equal
            // it: a reader that accepts something its writer cannot express fails here.
            require (midiBindingsFromJson (again, midiBindingsToJson (midi)) && again == midi, "MIDI bindings read back");
        }

        if (keyBindingsFromJson (keys, text))
        {
            KeyBindingMap again;
            require (keyBindingsFromJson (again, keyBindingsToJson (keys)) && again == keys, "key bindings read back");
        }

        juce::var controls;

        // The whole text parsed as a controls object; the two maps it fills are not checked, only
        // that reading them goes through.
        if (BindingJson::parse (text, controls).wasOk())
        {
            midiBindingsFromVar (midi, controls["midi"]);
            keyBindingsFromVar (keys, controls["keyboard"]);
        }
    }

    std::vector<juce::MemoryBlock> seedBindings()
    {
        MidiBindingMap midi;
        MidiTrigger gain;
        gain.channel = 1;
        gain.kind = MidiTrigger::Cc;
        gain.dataByte = 7;
        // A MIDI binding for controller 7 on channel 1.
        setMidiBinding (midi, "track.1.gain", gain);

        MidiTrigger pad;
        pad.device = "12";
        pad.deviceName = "Pads";
        pad.channel = 10;
        pad.dataByte = 36;
        // A binding restricted to a device, by id and by name, on channel 10 with data byte 36,
        // with its kind left at the default.
        setMidiBinding (midi, "pad.1.hit", pad);

        KeyBindingMap keys;
        setKeyBinding (keys, "global.playAll", { ' ', 0 });
        setKeyBinding (keys, "track.1.tap", { 'A', 1 });

        // Ownership passes to the juce::var built from it for the third seed.
        auto* controls = new juce::DynamicObject();
        controls->setProperty ("midi", midiBindingsToVar (midi));
        controls->setProperty ("keyboard", keyBindingsToVar (keys));

        // Three seeds: the MIDI bindings as JSON, the key bindings as JSON, and a controls object
        // holding both; seedSettings and seedControls pick from them by position.
        return { toBlock (midiBindingsToJson (midi)), toBlock (keyBindingsToJson (keys)),
                 toBlock (juce::JSON::toString (juce::var (controls))) };
    }

    //==============================================================================
    /** The settings file at start-up: opened (set aside when unsafe), then the values the
        main window reads, the bindings among them.
    */
    void runSettings (const juce::uint8* data, size_t size)
    {
        const auto folder = getSandbox().getChildFile ("settings");
        require (folder.createDirectory().wasOk(), "the settings folder is made");

        const auto file = folder.getChildFile ("Whirligander.settings");
        require (file.replaceWithData (data, size), "the settings file is written");

        {
            // The settings object lives only in this block, so it is destroyed before its folder
            // is deleted.
            const auto settings = openSettingsFile (file);
            readDrumKitSetting (*settings);
            readPadSplitOrientationSetting (*settings);
            readPadSplitFractionSetting (*settings);
            // Read with the same defaults the main window uses; the values are dropped, only the
            // reads run.
            settings->getIntValue (SettingsKeys::tracksPerRow, 4);
            settings->getBoolValue (SettingsKeys::syncRecord, true);

            MidiBindingMap midi;
            KeyBindingMap keys;
            // The stored bindings go through the same JSON readers as the bindings target, here
            // taken from wherever the settings file keeps them.
            midiBindingsFromJson (midi, settings->getValue (SettingsKeys::midiMappings));
            keyBindingsFromJson (keys, settings->getValue (SettingsKeys::keyboardMappings));
        }

        folder.deleteRecursively();
    }

    std::vector<juce::MemoryBlock> seedSettings()
    {
        const auto file = getSandbox().getChildFile ("seed/Whirligander.settings");
        require (file.getParentDirectory().createDirectory().wasOk(), "the seed folder is made");

        {
            // The seed is written by the program's own settings code; the block ends, and the
            // object is destroyed, before the file is loaded below.
            const auto settings = openSettingsFile (file);
            settings->setValue (SettingsKeys::tracksPerRow, 5);
            settings->setValue (SettingsKeys::padSplitFraction, 0.3);
            settings->setValue (SettingsKeys::syncRecord, false);
            // Each call to seedBindings builds all three seeds; element 0 is the MIDI JSON and
            // element 1 the key JSON.
            settings->setValue (SettingsKeys::midiMappings, juce::String (seedBindings()[0].toString()));
            settings->setValue (SettingsKeys::keyboardMappings, juce::String (seedBindings()[1].toString()));
        }

        juce::MemoryBlock bytes;
        require (file.loadFileAsData (bytes), "the seed settings are read");
        getSandbox().getChildFile ("seed").deleteRecursively();
        return { bytes };
    }

    //==============================================================================
    /** A controls file as the Controls window imports it: read (refused when its bindings
        would not fit the settings file once stored), then stored as the main window stores
        the bindings. The settings file must open whole again with the same bindings.
    */
    void runControls (const juce::uint8* data, size_t size)
    {
        const auto folder = getSandbox().getChildFile ("controls");
        require (folder.createDirectory().wasOk(), "the controls folder is made");

        const auto file = folder.getChildFile ("whirligander-controls.json");
        require (file.replaceWithData (data, size), "the controls file is written");

        ControlsFile::Contents contents;

        if (ControlsFile::read (file, contents).wasOk())
        {
            MidiBindingMap midi;
            KeyBindingMap keys;
            // Key bindings are replaced only when the file says so; otherwise an empty key map is
            // stored.
            midiBindingsFromVar (midi, contents.midi);

            if (contents.replacesKeys)
                keyBindingsFromVar (keys, contents.keys);

            const auto settingsFile = folder.getChildFile ("Whirligander.settings");

            {
                // Stored and closed in a block of its own, so the file is reopened below from what
                // the first object left on disk.
                const auto settings = openSettingsFile (settingsFile);
                settings->setValue (SettingsKeys::midiMappings, midiBindingsToJson (midi));
                settings->setValue (SettingsKeys::keyboardMappings, keyBindingsToJson (keys));
            }

            const auto again = openSettingsFile (settingsFile);
            // Reopening must keep the file in place; a file set aside on opening would mean the
            // stored bindings made it unsafe.
            require (settingsFile.existsAsFile(), "the settings file is not set aside");
            require (again->getValue (SettingsKeys::midiMappings) == midiBindingsToJson (midi)
                         && again->getValue (SettingsKeys::keyboardMappings) == keyBindingsToJson (keys),
                     "the stored bindings read back");
        }

        folder.deleteRecursively();
    }

    std::vector<juce::MemoryBlock> seedControls()
    {
        const auto bindings = seedBindings();
        // Two seeds: the controls object holding both maps, and a file of MIDI bindings alone.
        return { bindings[2], bindings[0] };
    }

    //==============================================================================
    /** A loop folder's commit record, as every read of the loop meets it: parsed (what is
        read writes out and reads back the same), then acted on in a folder holding a loop's
        own names and the user's. The user's files stay as they were, nothing is written
        beside the folder, and the record is gone from its name unless it was acted on and
        could not be finished.
    */
    void runCommitRecord (const juce::uint8* data, size_t size)
    {
        CommitRecord record;
        juce::String reason;

        if (CommitRecord::parse (data, size, record, reason))
        {
            const auto text = record.toText();
            CommitRecord again;
            // A record that parses must give text that parses again to the same text, so the text
            // form is stable after one round.
            require (CommitRecord::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), again, reason)
                         && again.toText() == text, "a record read writes out and reads back the same");
        }
        else
        {
            // A refused record must give a reason.
            require (reason.isNotEmpty(), "a refused record says why");
        }

        const auto root = getSandbox().getChildFile ("record");
        const auto loop = root.getChildFile ("Loop");
        require (loop.createDirectory().wasOk(), "the loop folder is made");

        // The names the record seeds refer to: the loop's files, temporary copies and an
        // unreadable take, so a seed record has something to act on.
        const char* const names[] = { "project.xml", "track-01.wav", "track-02.mid", ".track-01_temp1a2b.wav",
                                      ".track-01_temp3c.wav", ".project_temp4d.xml", "track-01.unreadable.wav" };

        for (const auto* name : names)
            require (loop.getChildFile (name).replaceWithText (name), "the loop's files are written");

        const auto notes = loop.getChildFile ("notes.txt");
        require (notes.replaceWithText ("the user's"), "the user's file is written");
        require (root.getChildFile ("beside.txt").replaceWithText ("the user's"), "the user's file is written");

        // The fuzzed bytes are written under the record's own file name, so finishInterruptedSave
        // meets them as it would after a crash.
        const auto recordFile = loop.getChildFile (CommitRecord::kFileName);
        require (recordFile.replaceWithData (data, size), "the record is written");

        finishInterruptedSave (loop);

        require (notes.loadFileAsString() == "the user's", "the user's file in the loop stays");
        require (root.getChildFile ("beside.txt").loadFileAsString() == "the user's", "the user's file beside the loop stays");
        // With a case-sensitive sort "Loop" comes before "beside.txt", since upper-case letters
        // come before lower-case ones.
        require (listNames (root) == juce::StringArray ("Loop", "beside.txt"), "nothing is written beside the loop");

        if (recordFile.exists())
            require (CommitRecord::parse (data, size, record, reason), "only a record that was read stays");

        // The whole record folder is deleted, so the next input starts from nothing.
        root.deleteRecursively();
    }

    std::vector<juce::MemoryBlock> seedCommitRecord()
    {
        // As a save that replaces track-01.wav (its unreadable take kept) and project.xml and
        // adds track-02.mid writes it.
        CommitRecord record;
        record.entries.push_back ({ "track-01.wav", ".track-01_temp1a2b.wav", ".track-01_temp3c.wav", "track-01.unreadable.wav" });
        record.entries.push_back ({ "track-02.mid", ".track-02_temp5e.mid", {}, {} });
        record.entries.push_back ({ "project.xml", ".project_temp4d.xml", ".project_temp6f.xml", {} });

        // One whose new track-09.wav is gone, so it is undone.
        CommitRecord undone;
        undone.entries.push_back ({ "track-01.wav", ".track-01_temp7.wav", ".track-01_temp3c.wav", {} });
        undone.entries.push_back ({ "track-09.wav", ".track-09_temp8.wav", {}, {} });

        return { toBlock (record.toText()), toBlock (undone.toText()) };
    }
}

//==============================================================================
const std::vector<Target>& getAll()
{
    // Each name is also the folder name for a target's kept inputs and seeds, and this order is
    // the order the tests and the seed writer go through them.
    static const std::vector<Target> targets {
        { "state",       runState,      seedState },
        { "loop_zip",    runLoopZip,    seedLoopZip },
        { "project_xml", runProjectXml, seedProjectXml },
        { "wav",         runWav,        seedWav },
        { "midi",        runMidi,       seedMidi },
        { "bindings",    runBindings,   seedBindings },
        { "settings",    runSettings,   seedSettings },
        { "controls",    runControls,   seedControls },
        { "commit_record", runCommitRecord, seedCommitRecord },
    };

    return targets;
}

const Target* find (const juce::String& name)
{
    // A linear search by exact name, giving null for a name in no entry.
    for (const auto& target : getAll())
        if (name == target.name)
            return &target;

    return nullptr;
}

void initialise()
{
    // Reachable until the process ends, as in a host, so no leak is reported for it.
    static const auto* const juceForTheProcess = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceForTheProcess);
    // Creates the sandbox now, before any target needs it, so it is in place for the first run.
    getSandbox();
}

} // namespace FuzzTargets
