#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/DrumEngine.h"
#include "engine/DrumSampleDecoder.h"
#include "support/AllocationCounter.h"

#include <functional>
#include <set>
#include <vector>

namespace
{
    constexpr double kRate = 44100.0;
    constexpr int kFadeFrames = 528;
    constexpr float kTolerance = 1.0e-5f;

    /** The fade-out factors: 1.0 on the frame the fade starts, then 1% less every frame. */
    const std::vector<float>& fadeFactors()
    {
        static const auto factors = []
        {
            std::vector<float> f (kFadeFrames);
            f[0] = 1.0f;

            for (size_t k = 1; k < f.size(); ++k)
                f[k] = f[k - 1] * 0.99f;

            return f;
        }();

        return factors;
    }

    //==============================================================================
    /** What one hit should add to the output: its sample from frame `start` on, times its gain;
        a fade-out from `fadeFrom` lasts 528 frames, a cut at `cutAt` ends it at once.
    */
    struct ExpectedVoice
    {
        int pad;
        std::shared_ptr<const juce::AudioBuffer<float>> sample;
        float gain;
        int start;
        int fadeFrom = -1;
        int cutAt = -1;

        bool isSounding (int frame) const
        {
            return frame >= start
                && (cutAt < 0 || frame < cutAt)
                && frame - start < sample->getNumSamples()
                && (fadeFrom < 0 || frame - fadeFrom < kFadeFrames);
        }

        float valueAt (int channel, int frame) const
        {
            if (! isSounding (frame))
                return 0.0f;

            const auto factor = (fadeFrom >= 0 && frame >= fadeFrom ? fadeFactors()[(size_t) (frame - fadeFrom)] : 1.0f) * gain;
            return factor * sample->getSample (juce::jmin (channel, sample->getNumChannels() - 1), frame - start);
        }
    };

    using Voices = std::vector<ExpectedVoice>;

    //==============================================================================
    /** Drives a DrumEngine block by block and checks every rendered frame against the expected
        voices. A hit is time-stamped on this thread and lands somewhere in the next block; the
        test finds the one frame at which the expected change makes the rendered audio match.
    */
    class DrumEngineTest : public ::testing::Test
    {
    protected:
        static constexpr int kBlock = 64;

        /** Room for the longest test: two of the longest samples (3.5 s) one after the other. */
        static constexpr double kOutputSeconds = 8.0;

        std::unique_ptr<DrumEngine> engine = std::make_unique<DrumEngine>();
        Voices voices;
        juce::AudioBuffer<float> output, block;
        int rendered = 0;

        /** A new engine with this kit at this rate, rendering into numChannels. */
        void start (int kit, int numChannels = 2, double rate = kRate)
        {
            engine = std::make_unique<DrumEngine>();
            engine->setKit (kit);
            engine->prepare (rate);
            resetOutput (numChannels, rate);
        }

        void resetOutput (int numChannels, double rate)
        {
            output.setSize (numChannels, (int) (rate * kOutputSeconds));
            output.clear();
            block.setSize (numChannels, 4096);
            rendered = 0;
            voices.clear();
        }

        std::shared_ptr<const juce::AudioBuffer<float>> sampleOf (int pad) const
        {
            return std::make_shared<const juce::AudioBuffer<float>> (
                decodeDrumSample (kDrumKits[(size_t) engine->getKitIndex()].pads[(size_t) pad], engine->getSampleRate()));
        }

        /** Renders numFrames more frames into `output`; allocates nothing. */
        void render (int numFrames, int blockSize = kBlock)
        {
            ASSERT_LE (rendered + numFrames, output.getNumSamples()) << "the output buffer is too short for this test";

            for (int done = 0; done < numFrames;)
            {
                const auto n = juce::jmin (blockSize, numFrames - done);
                engine->render (block, n);

                for (int c = 0; c < output.getNumChannels(); ++c)
                    output.copyFrom (c, rendered, block, c, 0, n);

                rendered += n;
                done += n;
            }
        }

        bool matches (const Voices& expected, int from, int to) const
        {
            for (int c = 0; c < output.getNumChannels(); ++c)
            {
                for (int i = from; i < to; ++i)
                {
                    float sum = 0.0f;

                    for (const auto& v : expected)
                        sum += v.valueAt (c, i);

                    if (std::abs (output.getSample (c, i) - sum) > kTolerance)
                        return false;
                }
            }

            return true;
        }

        /** Renders numFrames and checks them against the current expectation. */
        void renderAndExpect (int numFrames)
        {
            const auto from = rendered;
            render (numFrames);
            EXPECT_TRUE (matches (voices, from, rendered)) << "frames " << from << " to " << rendered;
        }

        /** Hits a pad and returns the frame at which the hit took effect, found as the one frame
            for which `change` applied to the expected voices matches the output; -1 if none.
        */
        int hit (int pad, float velocity, const std::function<void (Voices&, int frame)>& change)
        {
            renderAndExpect (kBlock);       // a fresh block start, so the hit lands in the next block

            const auto from = rendered;
            engine->hitPad (pad, velocity);
            render (2 * kBlock);

            for (int frame = from; frame < from + kBlock; ++frame)
            {
                auto candidate = voices;
                change (candidate, frame);

                if (matches (candidate, from, rendered))
                {
                    voices = candidate;
                    return frame;
                }
            }

            ADD_FAILURE() << "no landing frame explains the output after a hit on pad " << pad;
            return -1;
        }

        /** A hit that starts the pad's sample and fades whatever still plays that pad. */
        int hitPlaying (int pad, float velocity, float expectedGain)
        {
            auto sample = sampleOf (pad);

            return hit (pad, velocity, [&] (Voices& v, int frame)
            {
                fadeVoicesOf (v, pad, frame);
                v.push_back ({ pad, sample, expectedGain, frame });
            });
        }

        static void fadeVoicesOf (Voices& v, int pad, int frame)
        {
            for (auto& voice : v)
                if (voice.pad == pad && voice.isSounding (frame) && voice.fadeFrom < 0)
                    voice.fadeFrom = frame;
        }
    };
}

//==============================================================================
TEST_F (DrumEngineTest, PadHitPlaysItsOwnSampleAtTheHitsGainToItsEnd)
{
    struct Case { int kit; int pad; float velocity; float gain; };

    const Case cases[] = {
        { 0, 12, 1.0f, 1.0f },                       // MIDI velocity 127
        { 3, 8, 0.9f, 114.0f / 127.0f },             // round (114.3)
        { 2, 5, 0.5f, 64.0f / 127.0f },              // round (63.5), a resampled kit
        { 4, 10, 6.0f / 127.0f, 0.05f },             // 6 gives the floor of 0.05
        { 1, 0, 0.004f, 0.05f },                     // round (0.508) = 1
        { 0, 6, 7.0f, 1.0f },                        // clamped to 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (kDrumKits[(size_t) c.kit].name) + " pad " + juce::String (c.pad));
        start (c.kit);
        const auto landed = hitPlaying (c.pad, c.velocity, c.gain);
        ASSERT_GE (landed, 0);

        renderAndExpect (landed + voices.back().sample->getNumSamples() + 256 - rendered);
        EXPECT_EQ (output.getMagnitude (rendered - 200, 200), 0.0f) << "the voice ends with its sample";
    }
}

TEST_F (DrumEngineTest, SoulfulVintageAt44100PlaysItsSampleAtTwiceTheFrameCount)
{
    start (2);
    const auto& record = kDrumKits[2].pads[12];
    const auto landed = hitPlaying (12, 1.0f, 1.0f);
    ASSERT_GE (landed, 0);

    const auto length = voices.back().sample->getNumSamples();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (record.wavData, (size_t) record.wavBytes, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((juce::int64) length, 2 * reader->lengthInSamples);

    renderAndExpect (landed + length + 128 - rendered);
    EXPECT_GT (output.getMagnitude (landed, length), 0.5f);
}

TEST_F (DrumEngineTest, VelocityThatRoundsToZeroStartsNothingAndFadesTheRingingPad)
{
    start (0);

    // On a silent pad: nothing at all.
    hit (14, 0.003f, [] (Voices&, int) {});
    renderAndExpect (1000);
    EXPECT_EQ (output.getMagnitude (0, rendered), 0.0f);

    ASSERT_GE (hitPlaying (14, 1.0f, 1.0f), 0);
    renderAndExpect (2000);

    const auto faded = hit (14, 0.0f, [] (Voices& v, int frame) { fadeVoicesOf (v, 14, frame); });
    ASSERT_GE (faded, 0);
    renderAndExpect (2000);
    EXPECT_EQ (output.getMagnitude (faded + kFadeFrames, rendered - faded - kFadeFrames), 0.0f);
    EXPECT_GT (output.getMagnitude (faded + kFadeFrames - 100, 100), 0.0f);
}

TEST_F (DrumEngineTest, ReHitFadesTheOldVoiceOver528FramesWhileTheNewOneStarts)
{
    start (1);
    ASSERT_GE (hitPlaying (14, 1.0f, 1.0f), 0);      // "808 Long"
    renderAndExpect (3000);

    const auto second = hitPlaying (14, 0.8f, 102.0f / 127.0f);
    ASSERT_GE (second, 0);
    ASSERT_EQ (voices.size(), 2u);
    EXPECT_EQ (voices[0].fadeFrom, second);

    renderAndExpect (3000);
}

TEST_F (DrumEngineTest, PadsThatShareANoteEachPlayTheirOwnSample)
{
    struct Case { int kit; int padA; int padB; };

    const Case cases[] = { { 0, 0, 1 },          // "Hat" and "Hat 2", both 42
                           { 0, 14, 15 },        // "808" and "808 Sub", both 35
                           { 1, 3, 15 },         // "808 Round" and "808 Punch", both 35
                           { 2, 9, 11 } };       // "Snare" and "Snare 3", both 38

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (kDrumKits[(size_t) c.kit].name) + " pads " + juce::String (c.padA) + ", " + juce::String (c.padB));
        start (c.kit);
        ASSERT_EQ (engine->padMidiNote (c.padA), engine->padMidiNote (c.padB));

        const auto a = sampleOf (c.padA), b = sampleOf (c.padB);
        EXPECT_FALSE (a->getNumSamples() == b->getNumSamples()
                       && std::equal (a->getReadPointer (0), a->getReadPointer (0) + a->getNumSamples(), b->getReadPointer (0)));

        // Each hit renders its own sample alone: nothing of the other pad sounds.
        ASSERT_GE (hitPlaying (c.padA, 1.0f, 1.0f), 0);
        renderAndExpect (a->getNumSamples());
        ASSERT_GE (hitPlaying (c.padB, 1.0f, 1.0f), 0);
        renderAndExpect (b->getNumSamples());
    }
}

TEST_F (DrumEngineTest, SeventeenthOverlappingHitStealsAVoiceWhichStopsWithoutAFade)
{
    start (0);

    for (int pad = 0; pad < kNumDrumPads; ++pad)
        ASSERT_GE (hitPlaying (pad, 1.0f, 1.0f), 0) << "pad " << pad;

    for (const auto& v : voices)
        ASSERT_TRUE (v.isSounding (rendered)) << "all sixteen voices are busy";

    // Re-hitting "808": its old voice would fade, but no voice is free, so the synthesiser
    // steals the oldest voice of that note, which is cut at once; the others play on.
    auto sample = sampleOf (14);
    const auto stolenAt = hit (14, 1.0f, [&] (Voices& v, int frame)
    {
        for (auto& voice : v)
            if (voice.pad == 14)
                voice.cutAt = frame;

        v.push_back ({ 14, sample, 1.0f, frame });
    });

    ASSERT_GE (stolenAt, 0);
    renderAndExpect (1000);
}

TEST_F (DrumEngineTest, MonoSamplesFeedEveryChannelAndAMonoOutputHearsTheLeftOfAStereoSample)
{
    struct Case { int kit; int pad; int outputChannels; };

    const Case cases[] = { { 0, 12, 2 }, { 3, 7, 1 }, { 4, 11, 2 }, { 2, 3, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (kDrumKits[(size_t) c.kit].name) + " into " + juce::String (c.outputChannels));
        start (c.kit, c.outputChannels);
        ASSERT_GE (hitPlaying (c.pad, 1.0f, 1.0f), 0);
        renderAndExpect (4000);
    }
}

TEST_F (DrumEngineTest, RenderAllocatesAndFreesNothing)
{
    start (0);

    const auto renderCounting = [&] (int frames)
    {
        ScopedAllocationCount count;
        render (frames);
        EXPECT_EQ (count.getNumAllocations(), 0u);
        EXPECT_EQ (count.getNumFrees(), 0u);
    };

    renderCounting (1024);

    // Sixteen hits at once, re-hits with fades, a steal and voices that end, in blocks of 64.
    for (int round = 0; round < 3; ++round)
    {
        for (int pad = 0; pad < kNumDrumPads; ++pad)
            engine->hitPad (pad, 0.9f);

        renderCounting (512);
        engine->hitPad (3, 1.0f);
        engine->hitPad (3, 0.0f);
        engine->hitPad (14, 1.0f);
        renderCounting (30000);
    }
}

TEST_F (DrumEngineTest, AReplacedKitsPlayingSoundIsFreedOnTheMessageThreadAfterItsVoiceEnds)
{
    start (0);
    ASSERT_GE (hitPlaying (15, 1.0f, 1.0f), 0);      // "808 Sub", 2 seconds
    renderAndExpect (1000);

    engine->setKit (1);
    EXPECT_EQ (engine->getNumRetiredSounds(), 1) << "the playing sound is kept";
    EXPECT_EQ (engine->freeRetiredSounds(), 0) << "not while its voice plays it";

    {
        // The old voice plays on to the end; the audio thread frees nothing as it ends.
        ScopedAllocationCount count;
        renderAndExpect (2 * (int) kRate);
        EXPECT_EQ (count.getNumFrees(), 0u);
    }

    EXPECT_EQ (output.getMagnitude (rendered - 1000, 1000), 0.0f);
    EXPECT_EQ (engine->freeRetiredSounds(), 1);
    EXPECT_EQ (engine->getNumRetiredSounds(), 0);
}

TEST_F (DrumEngineTest, SetKitClampsAndReloadsOnlyWhenNeeded)
{
    // Before the first prepare a kit choice is only stored.
    engine->setKit (7);
    EXPECT_EQ (engine->getKitIndex(), 4);
    engine->setKit (-2);
    EXPECT_EQ (engine->getKitIndex(), 0);
    engine->setKit (3);
    EXPECT_FALSE (engine->hasSoundsLoaded());

    start (3);
    EXPECT_TRUE (engine->hasSoundsLoaded());
    EXPECT_EQ (engine->padName (0), "Perc 1");

    {
        ScopedAllocationCount count;
        engine->setKit (3);
        EXPECT_EQ (count.getNumAllocations(), 0u) << "the current kit is not reloaded";
    }

    {
        ScopedAllocationCount count;
        engine->setKit (12);
        EXPECT_GT (count.getNumAllocations(), 0u);
    }

    EXPECT_EQ (engine->getKitIndex(), 4);
    EXPECT_EQ (engine->padName (4), "Hi Tom");

    // The new kit plays.
    ASSERT_GE (hitPlaying (2, 1.0f, 1.0f), 0);
    renderAndExpect (4000);
}

TEST_F (DrumEngineTest, PrepareAtTheSameRateKeepsTheSoundsAndAtAnotherRateReloadsThem)
{
    start (0);

    {
        ScopedAllocationCount count;
        engine->prepare (kRate);
        engine->prepare (0.0);
        engine->prepare (-1.0);
        EXPECT_EQ (count.getNumAllocations(), 0u);
    }

    EXPECT_EQ (engine->getSampleRate(), kRate);

    {
        ScopedAllocationCount count;
        engine->prepare (48000.0);
        EXPECT_GT (count.getNumAllocations(), 0u) << "the kit is decoded again";
    }

    resetOutput (2, 48000.0);
    EXPECT_EQ (engine->getSampleRate(), 48000.0);

    const auto& record = kDrumKits[0].pads[12];
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (record.wavData, (size_t) record.wavBytes, false), true));
    ASSERT_NE (reader, nullptr);

    const auto landed = hitPlaying (12, 1.0f, 1.0f);
    ASSERT_GE (landed, 0);
    EXPECT_EQ (voices.back().sample->getNumSamples(), (int) std::floor ((double) reader->lengthInSamples * 48000.0 / 44100.0));
    renderAndExpect (landed + voices.back().sample->getNumSamples() + 256 - rendered);
}

TEST_F (DrumEngineTest, RenderClearsOnlyTheFramesItIsAskedForAndStaysInsideTheBuffer)
{
    start (0);

    juce::AudioBuffer<float> out (2, 256);

    const auto fill = [&out]
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.25f, out.getNumSamples());
    };

    fill();
    engine->render (out, 100);
    EXPECT_EQ (out.getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (out.getMagnitude (100, 156), 0.25f);

    fill();
    engine->render (out, 0);
    engine->render (out, -5);
    EXPECT_EQ (out.getMagnitude (0, 256), 0.25f);

    fill();
    engine->render (out, 100000);
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
}

TEST_F (DrumEngineTest, TableLookUps)
{
    const char* names[] = { "Hard Trap", "Bounce", "Soulful Vintage", "Funk", "Deep House" };

    for (int k = 0; k < kNumDrumKits; ++k)
        EXPECT_EQ (DrumEngine::kitName (k), names[k]);

    EXPECT_EQ (DrumEngine::kitName (5), "");
    EXPECT_EQ (DrumEngine::kitName (-1), "");

    struct Case { int kit; int pad; const char* name; int note; };

    const Case cases[] = { { 0, 0, "Hat", 42 }, { 0, 15, "808 Sub", 35 }, { 1, 3, "808 Round", 35 },
                           { 2, 4, "Maraca", 70 }, { 3, 10, "Pedal Hat", 44 }, { 4, 8, "Kick 2", 35 },
                           { 4, 16, "", 0 }, { 2, -1, "", 0 } };

    for (const auto& c : cases)
    {
        engine->setKit (c.kit);
        EXPECT_EQ (engine->padName (c.pad), c.name) << c.kit << "/" << c.pad;
        EXPECT_EQ (engine->padMidiNote (c.pad), c.note) << c.kit << "/" << c.pad;
    }

    // "Funk" and "Deep House" give every pad a note of its own.
    for (int kit : { 3, 4 })
    {
        std::set<int> notes;

        for (const auto& pad : kDrumKits[(size_t) kit].pads)
            notes.insert (pad.midiNote);

        EXPECT_EQ (notes.size(), (size_t) kNumDrumPads) << kDrumKits[(size_t) kit].name;
    }
}

TEST_F (DrumEngineTest, HitsOnPadsOutsideTheKitSoundNothing)
{
    start (0);
    engine->hitPad (16, 1.0f);
    engine->hitPad (-1, 1.0f);
    render (4096);
    EXPECT_EQ (output.getMagnitude (0, rendered), 0.0f);
}
