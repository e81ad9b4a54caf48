#pragma once

#include "engine/LoopEngine.h"
#include <cstdlib>

namespace LoopFixtures
{
    /** One 24-bit step: the precision of the WAV files a state holds. */
    inline constexpr double kSampleStep = 1.0 / 8388607.0;

    /** A value for every (seed, channel, sample) that differs from its neighbours. */
    inline float loopSample (int seed, int channel, int index)
    {
        return (float) ((((juce::int64) index * 7919 + channel * 104729 + seed * 4099) % 1600001) - 800000) / 1000000.0f;
    }

    /** Gives a track a Playing loop of length samples, as if it had been recorded (a take of
        a new id), with the playhead somewhere inside it.
    */
    inline void giveLoop (LoopEngine& engine, int index, int length, int seed)
    {
        const juce::ScopedLock sl (engine.lock);
        auto& track = engine.getTrack (index);

        if (track.loopBuffer.getNumSamples() < length)
        {
            track.loopBuffer.setSize (engine.getLoopChannelCount(), length);
            track.overdubLayer.setSize (engine.getLoopChannelCount(), length);
            track.overdubLayer.clear();
        }

        for (int c = 0; c < track.loopBuffer.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                track.loopBuffer.setSample (c, i, loopSample (seed, c, i));

        track.lengthSamples.exchange (length);
        track.recordPosition.exchange (length);
        track.playhead.exchange (length / 3);
        track.state.exchange (LoopEngine::Playing);
        track.takeId.exchange (engine.newTakeId());
        ++engine.changeCounter;
    }

    /** Records a take of at least length samples of a steady input on an empty track through
        the engine's own blocks, as the audio thread runs them: a press that starts the
        recording, blocks, and a press that closes the loop. Sync record must be off and no
        other loop may play, so that the recording starts and closes at once.
    */
    inline void recordTake (LoopEngine& engine, int index, int length, float level)
    {
        constexpr int kBlock = 512;
        juce::AudioBuffer<float> inputs (2, kBlock), outputs (2, kBlock);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (inputs.getWritePointer (c), level, kBlock);

        const auto runBlock = [&]
        {
            outputs.clear();
            const juce::ScopedLock sl (engine.lock);
            engine.applyRequests();
            engine.process (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, kBlock, nullptr);
        };

        auto& track = engine.getTrack (index);
        track.tapRequest.exchange (true);
        runBlock();

        while (track.recordPosition.load() < length)
            runBlock();

        track.tapRequest.exchange (true);
        runBlock();
    }

    //==============================================================================
    /** Points the system's temporary folder (TMPDIR) at a fresh folder for the life of the
        object, so a test can see every work folder the code under test leaves behind.
    */
    class ScopedTemporaryFolder
    {
    public:
        ScopedTemporaryFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("whirligander-tmp-" + juce::Uuid().toDashedString()))
        {
            if (const auto* previous = std::getenv ("TMPDIR"))
                previousValue = previous;

            folder.createDirectory();
            setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedTemporaryFolder()
        {
            if (previousValue.isEmpty())
                unsetenv ("TMPDIR");
            else
                setenv ("TMPDIR", previousValue.toRawUTF8(), 1);

            folder.deleteRecursively();
        }

        /** Everything below the folder, as relative paths. */
        juce::StringArray listAll() const
        {
            juce::StringArray names;

            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                        juce::File::FollowSymlinks::no))
                names.add (f.getRelativePathFrom (folder));

            return names;
        }

        const juce::File folder;

    private:
        juce::String previousValue;
    };
}
