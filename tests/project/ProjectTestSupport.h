#pragma once

#include "project/CommitRecord.h"
#include "project/ProjectRecords.h"
#include "project/SafeFileWriting.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>

namespace ProjectTestSupport
{
    /** folder / "name" for a child file, to keep paths in tests short. */
    inline juce::File operator/ (const juce::File& folder, const juce::String& name)  { return folder.getChildFile (name); }

    //==============================================================================
    /** Stops every commit (and every recovery of one) at one step, as a kill would, for the
        life of the object; a step of -1 lets every commit run, counting its steps. A fault may
        be brought in after any step. Every step and every folder flush is noted in order. The
        steps are counted on whichever thread commits: set it up while no commit runs.
    */
    class ScopedCommitStop
    {
    public:
        explicit ScopedCommitStop (int step, std::function<void (int)> faultAfterStep = {})
        {
            stopAt = step;
            stepsSeen = 0;
            fault = std::move (faultAfterStep);
            events.clear();

            StagedFileSet::setStepObserverForTesting ([] (int n)
            {
                stepsSeen = n;
                events.add ("step " + juce::String (n));

                if (fault != nullptr)
                    fault (n);

                return n == stopAt;
            });

            setFolderFlushObserverForTesting ([] (const juce::File& folder)
            {
                events.add ("flush " + folder.getFullPathName()
                            + (folder.getChildFile (CommitRecord::kFileName).exists() ? " with the record" : ""));
            });
        }

        ~ScopedCommitStop()
        {
            StagedFileSet::setStepObserverForTesting (nullptr);
            setFolderFlushObserverForTesting (nullptr);
            fault = nullptr;
        }

        /** How many steps the last commit took (when it was not stopped). */
        static int getStepsSeen()  { return stepsSeen; }

        /** "step N" and "flush <folder>" (+ " with the record" while the folder holds one), in
            the order they happened.
        */
        static const juce::StringArray& getEvents()  { return events; }

    private:
        static inline std::atomic<int> stopAt { 0 };
        static inline std::atomic<int> stepsSeen { 0 };
        static inline std::function<void (int)> fault;
        static inline juce::StringArray events;
    };

    //==============================================================================
    /** A fresh folder under the system's temporary folder, deleted with everything in it. */
    struct TempFolder
    {
        TempFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("whirligander-test-" + juce::Uuid().toDashedString()))
        {
            folder.createDirectory();
        }

        ~TempFolder()  { folder.deleteRecursively(); }

        juce::File operator/ (const juce::String& name) const  { return folder.getChildFile (name); }

        /** Names of every file and folder below, relative and with "/" separators, sorted. */
        juce::StringArray listAll() const
        {
            juce::StringArray names;

            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                        juce::File::FollowSymlinks::no))
                names.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

            names.sort (false);
            return names;
        }

        const juce::File folder;
    };

    //==============================================================================
    /** Audio whose samples are whole 24-bit steps, different on every channel and sample. */
    inline juce::AudioBuffer<float> makeTestAudio (int channels, int samples, int seed = 0)
    {
        juce::AudioBuffer<float> audio (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                audio.setSample (c, i, (float) (((i * 7919 + c * 104729 + seed * 31) % 2000001) - 1000000) / 8388607.0f);

        return audio;
    }

    inline TrackContent makeTrack (int index, int channels, int samples)
    {
        TrackContent t;
        t.index = index;
        t.lengthSamples = samples;
        t.audio = makeTestAudio (channels, samples, index);
        return t;
    }

    /** Four tracks at 48 kHz, 120 bpm, 4 beats per bar: mono untagged without MIDI (index 0),
        stereo tagged with MIDI and routing (index 2), stereo untagged with MIDI (index 5),
        mono tagged without MIDI (index 9).
    */
    inline ProjectContent makeTestContent()
    {
        ProjectContent content;
        content.trackCount = 12;
        content.sampleRate = 48000.0;
        content.bpm = 120.0;
        content.beatsPerBar = 4;

        auto t0 = makeTrack (0, 1, 4800);
        t0.inputSource = 1;
        t0.inputSourceName = "Input 1";
        content.tracks.push_back (std::move (t0));

        auto t2 = makeTrack (2, 2, 96000);
        t2.inputSource = 3;
        t2.gain = 0.8f;
        t2.muted = true;
        t2.midiInDeviceId = "in-device";
        t2.midiInChannel = 3;
        t2.midiOutDeviceId = "out-device";
        t2.midiOutChannel = 10;
        t2.beats = 4;
        t2.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        t2.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 24000.0);
        t2.midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 90), 12345.0);
        t2.midi.updateMatchedPairs();
        content.tracks.push_back (std::move (t2));

        auto t5 = makeTrack (5, 2, 1000);
        t5.gain = 2.0f;
        t5.midi.addEvent (juce::MidiMessage::noteOn (4, 64, (juce::uint8) 80), 17.0);
        t5.midi.addEvent (juce::MidiMessage::noteOff (4, 64), 999.0);
        t5.midi.updateMatchedPairs();
        content.tracks.push_back (std::move (t5));

        auto t9 = makeTrack (9, 1, 2400);
        t9.beats = 8;
        content.tracks.push_back (std::move (t9));

        return content;
    }

    //==============================================================================
    /** Makes the process unable to grow any file past the given size, the way a full disk
        refuses writes, until destroyed. Writes past it fail with an error instead of a signal.
    */
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t maxBytes)
        {
            getrlimit (RLIMIT_FSIZE, &previousLimit);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            auto limit = previousLimit;
            limit.rlim_cur = maxBytes;
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previousLimit);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previousLimit {};
        void (*previousHandler) (int) = nullptr;
    };

    //==============================================================================
    /** A fresh folder on another file system than the temporary folder (the shared-memory
        one), where files cannot be renamed into the temporary folder but must be copied; or
        an invalid one (isValid() false) on a machine without it.
    */
    struct FolderOnAnotherFileSystem
    {
        FolderOnAnotherFileSystem()
        {
            const juce::File shared ("/dev/shm");
            struct stat here {}, there {};

            if (stat (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toRawUTF8(), &here) == 0
                && stat (shared.getFullPathName().toRawUTF8(), &there) == 0 && here.st_dev != there.st_dev
                && folder.createDirectory().wasOk())
                valid = true;
        }

        ~FolderOnAnotherFileSystem()  { folder.deleteRecursively(); }

        bool isValid() const noexcept  { return valid; }

        juce::File operator/ (const juce::String& name) const  { return folder.getChildFile (name); }

        const juce::File folder { juce::File ("/dev/shm").getChildFile ("whirligander-test-" + juce::Uuid().toDashedString()) };

    private:
        bool valid = false;
    };

    /** Writes a zip holding the given (entry path, text) pairs, deflated. */
    inline bool writeZip (const juce::File& zipFile, const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        juce::ZipFile::Builder builder;

        for (const auto& [path, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true),
                              9, path, juce::Time::getCurrentTime());

        zipFile.deleteFile();
        juce::FileOutputStream out (zipFile);
        return ! out.failedToOpen() && builder.writeToStream (out, nullptr);
    }

    /** The CRC-32 a zip entry carries. */
    inline juce::uint32 crc32Of (const void* data, size_t size)
    {
        juce::uint32 crc = 0xffffffffu;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= static_cast<const juce::uint8*> (data)[i];

            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }

        return ~crc;
    }

    /** A zip of stored entries whose names are raw bytes, as another tool may write them
        (not valid UTF-8, control characters). The framework's builder cannot make these.
    */
    inline juce::MemoryBlock rawStoredZip (const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const auto crc32 = [] (const std::string& data) { return crc32Of (data.data(), data.size()); };

        juce::MemoryOutputStream zip, directory;

        const auto writeCommon = [] (juce::MemoryOutputStream& out, juce::uint32 crc, const std::string& name,
                                     const std::string& data)
        {
            out.writeShort (20);                          // version needed
            out.writeShort (0);                           // flags
            out.writeShort (0);                           // stored
            out.writeInt (0);                             // DOS time and date
            out.writeInt ((int) crc);
            out.writeInt ((int) data.size());
            out.writeInt ((int) data.size());
            out.writeShort ((short) name.size());
            out.writeShort (0);                           // extra field length
        };

        for (const auto& [name, data] : entries)
        {
            const auto offset = (int) zip.getPosition();
            const auto crc = crc32 (data);

            zip.writeInt (0x04034b50);
            writeCommon (zip, crc, name, data);
            zip.write (name.data(), name.size());
            zip.write (data.data(), data.size());

            directory.writeInt (0x02014b50);
            directory.writeShort (20);                    // version made by
            writeCommon (directory, crc, name, data);
            directory.writeShort (0);                     // comment length
            directory.writeShort (0);                     // disk number
            directory.writeShort (0);                     // internal attributes
            directory.writeInt (0);                       // external attributes
            directory.writeInt (offset);
            directory.write (name.data(), name.size());
        }

        const auto directoryStart = (int) zip.getPosition();
        zip << directory.getMemoryBlock();
        zip.writeInt (0x06054b50);
        zip.writeShort (0);
        zip.writeShort (0);
        zip.writeShort ((short) entries.size());
        zip.writeShort ((short) entries.size());
        zip.writeInt ((int) directory.getDataSize());
        zip.writeInt (directoryStart);
        zip.writeShort (0);
        return zip.getMemoryBlock();
    }

    inline juce::String minimalProjectXml()
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<whirligander-project version=\"1\" sampleRate=\"48000.0\" trackCount=\"2\"><tracks/></whirligander-project>\n";
    }

    /** An honest zip of a loop folder "Loop" holding project.xml and numEntries files of
        bytesEach zeros, each deflated on its own: small, and declaring a great deal.
    */
    inline juce::MemoryBlock zerosZip (int numEntries, size_t bytesEach)
    {
        const auto xml = minimalProjectXml();
        const juce::MemoryBlock zeros (bytesEach, true);
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (xml.toRawUTF8(), xml.getNumBytesAsUTF8(), true), 9,
                          "Loop/project.xml", juce::Time::getCurrentTime());

        for (int i = 0; i < numEntries; ++i)
            builder.addEntry (new juce::MemoryInputStream (zeros, false), 9, "Loop/copy-" + juce::String (i),
                              juce::Time::getCurrentTime());

        juce::MemoryOutputStream zip;
        builder.writeToStream (zip, nullptr);
        return zip.getMemoryBlock();
    }

    /** The fields of a zip entry's local or central header that the archives below vary. */
    struct ZipHeader
    {
        std::string name;
        juce::uint32 crc = 0;
        size_t stored = 0, size = 0;
        int method = 0;                 ///< 0 stored, 8 deflated
        int offset = 0;                 ///< of the local header, for the central one
    };

    /** Writes a local header, or with central a central directory header, of no extra field. */
    inline void writeZipHeader (juce::MemoryOutputStream& zip, const ZipHeader& e, bool central)
    {
        zip.writeInt (central ? 0x02014b50 : 0x04034b50);
        if (central)
            zip.writeShort (20);
        zip.writeShort (20);
        zip.writeShort (0);
        zip.writeShort ((short) e.method);
        zip.writeInt (0);
        zip.writeInt ((int) e.crc);
        zip.writeInt ((int) e.stored);
        zip.writeInt ((int) e.size);
        zip.writeShort ((short) e.name.size());
        zip.writeShort (0);
        if (central)
        {
            zip.writeShort (0);
            zip.writeShort (0);
            zip.writeShort (0);
            zip.writeInt (0);
            zip.writeInt (e.offset);
        }
        zip.write (e.name.data(), e.name.size());
    }

    /** Ends a zip whose central directory of numEntries headers began at directoryStart. */
    inline void writeZipEnd (juce::MemoryOutputStream& zip, int numEntries, int directoryStart)
    {
        const auto directoryBytes = (int) zip.getPosition() - directoryStart;
        zip.writeInt (0x06054b50);
        zip.writeShort (0);
        zip.writeShort (0);
        zip.writeShort ((short) numEntries);
        zip.writeShort ((short) numEntries);
        zip.writeInt (directoryBytes);
        zip.writeInt (directoryStart);
        zip.writeShort (0);
    }

    /** A zip whose project.xml is followed by one deflated run of zeros that any number of
        entries share: each entry declares the whole run, so the archive stays small while its
        entries declare a great deal.
    */
    inline juce::MemoryBlock sharedStreamZip (int numEntries, size_t bytesEach)
    {
        const auto xml = minimalProjectXml().toStdString();
        juce::MemoryBlock deflated;
        {
            juce::MemoryOutputStream out (deflated, false);
            juce::GZIPCompressorOutputStream compressor (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
            compressor.writeRepeatedByte (0, bytesEach);
        }

        using Entry = ZipHeader;
        std::vector<char> zeros (bytesEach, 0);
        juce::MemoryOutputStream zip;
        const auto writeHeader = [&zip] (const Entry& e, bool central) { writeZipHeader (zip, e, central); };

        const Entry project { "Loop/project.xml", crc32Of (xml.data(), xml.size()), xml.size(), xml.size(), 0, 0 };
        writeHeader (project, false);
        zip.write (xml.data(), xml.size());

        const Entry run { "Loop/run", crc32Of (zeros.data(), zeros.size()), deflated.getSize(), bytesEach, 8, (int) zip.getPosition() };
        writeHeader (run, false);
        zip << deflated;

        const auto directoryStart = (int) zip.getPosition();
        writeHeader (project, true);

        for (int i = 0; i < numEntries; ++i)
        {
            auto shared = run;
            shared.name = "Loop/copy-" + std::to_string (i);
            writeHeader (shared, true);
        }

        writeZipEnd (zip, numEntries + 1, directoryStart);
        return zip.getMemoryBlock();
    }
}
