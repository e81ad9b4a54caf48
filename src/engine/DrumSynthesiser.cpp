/*
 * Holds each pad's decoded sample as a sound that answers to its trigger note on every channel,
 * and plays it in voices. A note runs from startNote, which binds the sound and resets position,
 * gain and fade, through renderNextBlock, which advances position, to endNote; stopNote only arms
 * the fade. The synthesiser hands its sounds to a caller's array and chooses voices to steal
 * without allocating.
 */
#include "engine/DrumSynthesiser.h"

//==============================================================================
DrumSound::DrumSound (int padIndexToUse, int midiNoteToUse, juce::AudioBuffer<float> decodedSample)
    : padIndex (padIndexToUse),
      midiNote (midiNoteToUse),
      triggerNote (triggerNoteForPad (padIndexToUse)),
      sample (std::move (decodedSample))
{
}

//==============================================================================
bool DrumVoice::canPlaySound (juce::SynthesiserSound* s)
{
    // Any drum sound is accepted; appliesToNote decides which pad sounds, so every voice can play
    // every pad.
    return dynamic_cast<DrumSound*> (s) != nullptr;
}

void DrumVoice::startNote (int, float velocity, juce::SynthesiserSound* s, int)
{
    // A sound of another type casts to null, and the check below frees the voice at once.
    sound = dynamic_cast<const DrumSound*> (s);
    position = 0;
    fade = 0.0f;
    gain = gainForVelocity (velocity);

    // A voice without a sound would stay busy for ever.
    if (sound == nullptr)
        clearCurrentNote();
}

void DrumVoice::stopNote (float, bool allowTailOff)
{
    if (! allowTailOff)
    {
        endNote();
        return;
    }

    // A fade that already runs goes on unchanged.
    if (fade == 0.0f)
        fade = 1.0f;
}

void DrumVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (sound == nullptr)
        return;

    const auto& data = sound->sample;
    // A sample with no channels counts as zero frames long, so the note ends in its first block.
    const auto length = data.getNumChannels() > 0 ? data.getNumSamples() : 0;
    const auto lastSampleChannel = data.getNumChannels() - 1;
    const auto numOutputChannels = outputBuffer.getNumChannels();

    // A voice that is not fading plays its sample at a fixed gain: the whole span is one
    // multiply-add per channel, with the same arithmetic as the sample-by-sample loop below.
    if (fade <= 0.0f && numOutputChannels > 0)
    {
        // With 1000 frames, position 900 and a 512-frame block, span is 100: those frames are
        // mixed and the note ends below.
        const auto span = juce::jmax (0, juce::jmin (numSamples, length - position));

        for (int k = 0; k < numOutputChannels; ++k)
            juce::FloatVectorOperations::addWithMultiply (outputBuffer.getWritePointer (k, startSample),
                                                          data.getReadPointer (juce::jmin (k, lastSampleChannel), position),
                                                          gain, span);

        position += span;

        if (span < numSamples)
            endNote();

        return;
    }

    // This loop runs while a fade is under way, or when there are no output channels; in that case
    // nothing is mixed, but position still advances, so the note still ends.
    for (int i = 0; i < numSamples; ++i)
    {
        if (position >= length)
        {
            endNote();
            return;
        }

        const auto factor = (fade > 0.0f ? fade : 1.0f) * gain;

        for (int k = 0; k < numOutputChannels; ++k)
            outputBuffer.addSample (k, startSample + i, factor * data.getSample (juce::jmin (k, lastSampleChannel), position));

        ++position;

        if (fade > 0.0f)
        {
            // From 1.0 the factor drops below 0.005 after 528 frames, about 11 ms at 48 kHz.
            fade *= 0.99f;

            if (fade < 0.005f)
            {
                endNote();
                return;
            }
        }
    }
}

void DrumVoice::endNote()
{
    // Once clearCurrentNote runs, the base class no longer holds the sound, so the raw pointer is
    // cleared before it can dangle.
    clearCurrentNote();
    sound = nullptr;
}

//==============================================================================
void DrumSynthesiser::moveSoundsTo (juce::ReferenceCountedArray<juce::SynthesiserSound>& destination)
{
    const juce::ScopedLock sl (lock);

    // Each add counts the sound before the clear drops the synthesiser's reference, so no sound is
    // freed while the lock is held.
    for (auto* sound : sounds)
        destination.add (sound);

    sounds.clear();
}

juce::SynthesiserVoice* DrumSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay,
                                                           int, int midiNoteNumber) const
{
    // The lowest and highest notes that are still held are protected, as in the framework.
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay) || voice->isPlayingButReleased())
            continue;

        const auto note = voice->getCurrentlyPlayingNote();

        if (low == nullptr || note < low->getCurrentlyPlayingNote())
            low = voice;

        if (top == nullptr || note > top->getCurrentlyPlayingNote())
            top = voice;
    }

    // A single held voice is both lowest and highest; dropping top protects it only once and
    // leaves it as the last fallback.
    if (top == low)
        top = nullptr;

    const auto oldestWhere = [&] (auto&& isCandidate) -> juce::SynthesiserVoice*
    {
        juce::SynthesiserVoice* oldest = nullptr;

        for (auto* voice : voices)
            if (voice->canPlaySound (soundToPlay) && isCandidate (*voice)
                 && (oldest == nullptr || voice->wasStartedBefore (*oldest)))
                oldest = voice;

        return oldest;
    };

    const auto unprotected = [&] (const juce::SynthesiserVoice& candidate) { return &candidate != low && &candidate != top; };

    // The trigger note is the pad index, so a pad that is hit again first takes over the oldest
    // voice already playing that pad.
    if (auto* sameNote = oldestWhere ([&] (const juce::SynthesiserVoice& candidate)
                                      { return candidate.getCurrentlyPlayingNote() == midiNoteNumber; }))
        return sameNote;

    if (auto* released = oldestWhere ([&] (const juce::SynthesiserVoice& candidate)
                                      { return unprotected (candidate) && candidate.isPlayingButReleased(); }))
        return released;

    if (auto* keyUp = oldestWhere ([&] (const juce::SynthesiserVoice& candidate)
                                   { return unprotected (candidate) && ! candidate.isKeyDown(); }))
        return keyUp;

    if (auto* oldest = oldestWhere (unprotected))
        return oldest;

    return top != nullptr ? top : low;
}
