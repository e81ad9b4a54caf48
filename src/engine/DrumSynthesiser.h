#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** The decoded sample of one drum pad, ready to play at the engine's rate.

    A sound answers to the trigger note of its pad, not to the pad's MIDI note: pads of one kit
    may share a MIDI note, and each must still play its own sample.
*/
class DrumSound final : public juce::SynthesiserSound
{
public:
    /** Takes ownership of the decoded sample (which may be empty: the pad then sounds silent). */
    DrumSound (int padIndex, int midiNote, juce::AudioBuffer<float> decodedSample);

    /** The note that starts the sound of a pad inside the drum synthesiser. */
    static constexpr int triggerNoteForPad (int padIndex) noexcept   { return padIndex; }

    bool appliesToNote (int midiNoteNumber) override                { return midiNoteNumber == triggerNote; }
    bool appliesToChannel (int) override                            { return true; }

    const int padIndex;                     ///< pad 0 to 15 of its kit
    const int midiNote;                     ///< the pad's MIDI note in the kit table
    const int triggerNote;                  ///< triggerNoteForPad (padIndex)
    const juce::AudioBuffer<float> sample;  ///< at the engine's sample rate; may have no samples

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumSound)
};

//==============================================================================
/** Plays one DrumSound from its start, scaled by the hit's velocity; a stop with tail-off fades
    it out over 528 frames (the factor drops by 1% a frame until it is below 0.005).

    A mono sample feeds every output channel; output channel k reads sample channel
    min (k, sample channels - 1). Audio thread only, apart from construction.
*/
class DrumVoice final : public juce::SynthesiserVoice
{
public:
    DrumVoice() = default;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    /** The gain of a hit: its velocity (0 to 1) clamped to 0.05 ... 1. */
    static float gainForVelocity (float velocity) noexcept   { return juce::jlimit (0.05f, 1.0f, velocity); }

private:
    void endNote();

    const DrumSound* sound = nullptr;   // the base class's counted reference keeps it alive
    int position = 0;
    float gain = 1.0f;
    float fade = 0.0f;                  // 0: no fade-out running

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumVoice)
};

//==============================================================================
/** The drum engine's synthesiser: the framework's, with voice stealing that needs no memory.

    The framework's stealing fills and sorts a scratch array that it frees and re-allocates on
    every steal, on the audio thread. This class picks the same voice (the oldest one playing the
    note, else the oldest released one, else the oldest without a key down, else the oldest that
    is neither the lowest nor the highest note, else the highest, else the lowest) by scanning the
    voices directly.
*/
class DrumSynthesiser : public juce::Synthesiser
{
public:
    DrumSynthesiser() = default;

    /** Appends every sound to destination and removes them all, under the synthesiser's lock.
        Reserve destination's storage first, so nothing is allocated while the lock is held.
    */
    void moveSoundsTo (juce::ReferenceCountedArray<juce::SynthesiserSound>& destination);

protected:
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                              int midiChannel, int midiNoteNumber) const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumSynthesiser)
};
