/*
 * Checks that DrumSynthesiser picks the same voice to steal as juce::Synthesiser when both are
 * driven the same way. StealProbe wraps each synthesiser to turn its findVoiceToSteal choice into
 * a voice index, and to tell whether every voice is busy. setUp gives both the same 16 voices and
 * the same 16 drum sounds in the same order at 44.1 kHz. The test feeds both a seeded random
 * stream of note-ons, note-offs and sustain pedal moves. Whenever all voices are busy, it compares
 * their choices for every note.
 */
#include <gtest/gtest.h>

#include "engine/DrumSynthesiser.h"

namespace
{
    /** Exposes the voice each synthesiser would steal. */
    template <typename Base>
    struct StealProbe : public Base
    {
        // Compares by position rather than by pointer, because the two synthesisers own different
        // voice objects; -1 means the returned voice matched none of this synthesiser's voices,
        // including a null result.
        int voiceToSteal (int note)
        {
            // Sound 0 is used for every probe; setUp adds the sounds in the same order to both
            // synthesisers, so index 0 is the same pad in each.
            auto* sound = this->getSound (0).get();
            auto* voice = this->findVoiceToSteal (sound, 10, note);

            for (int i = 0; i < this->getNumVoices(); ++i)
                if (this->getVoice (i) == voice)
                    return i;

            return -1;
        }

        bool allVoicesBusy() const
        {
            for (int i = 0; i < this->getNumVoices(); ++i)
                if (! this->getVoice (i)->isVoiceActive())
                    return false;

            return true;
        }
    };

    template <typename Synth>
    void setUp (Synth& synth)
    {
        // Same voice count and same sound order in both, which is what lets voice indices be
        // compared between them.
        for (int i = 0; i < 16; ++i)
            synth.addVoice (new DrumVoice());

        for (int pad = 0; pad < 16; ++pad)
        {
            juce::AudioBuffer<float> sample (1, 64);
            sample.clear();
            synth.addSound (juce::SynthesiserSound::Ptr (new DrumSound (pad, 36, std::move (sample))));
        }

        synth.setCurrentPlaybackSampleRate (44100.0);
    }
}

//==============================================================================
TEST (DrumSynthesiser, StealsTheSameVoiceAsTheFrameworkWould)
{
    // Both synthesisers get the same random notes, releases, re-hits and sustain pedal moves;
    // whenever all voices are busy, each must pick the same voice to steal for every note.
    StealProbe<juce::Synthesiser> framework;
    StealProbe<DrumSynthesiser> drums;
    setUp (framework);
    setUp (drums);

    // A fixed seed keeps the run reproducible, and both synthesisers receive each event in turn.
    juce::Random random (1234);
    int comparisons = 0;

    for (int step = 0; step < 2000; ++step)
    {
        const auto note = random.nextInt (16);
        // Action 0 (one in ten) moves the pedal, 1 and 2 (two in ten) release the note, and 3 to 9
        // (seven in ten) hit it with a random velocity.
        const auto action = random.nextInt (10);

        if (action == 0)
        {
            const auto down = random.nextBool();
            framework.handleSustainPedal (10, down);
            drums.handleSustainPedal (10, down);
        }
        else if (action < 3)
        {
            framework.noteOff (10, note, 0.0f, true);
            drums.noteOff (10, note, 0.0f, true);
        }
        else
        {
            const auto velocity = random.nextFloat();
            framework.noteOn (10, note, velocity);
            drums.noteOn (10, note, velocity);
        }

        // Busy states must agree first; a steal choice only means something when both have no free
        // voice.
        ASSERT_EQ (framework.allVoicesBusy(), drums.allVoicesBusy());

        if (drums.allVoicesBusy())
        {
            for (int candidate = 0; candidate < 16; ++candidate)
            {
                ASSERT_EQ (drums.voiceToSteal (candidate), framework.voiceToSteal (candidate))
                    << "step " << step << ", note " << candidate;
                ++comparisons;
            }
        }
    }

    // Guards against a run where all voices were rarely busy. With 16 notes compared per busy
    // step, more than 1000 comparisons needs at least 63 such steps.
    EXPECT_GT (comparisons, 1000);
}
