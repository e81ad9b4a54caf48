#include "engine/DrumEngine.h"

#include "engine/DrumSampleDecoder.h"

#include <cmath>

namespace
{
    // Room for a few hundred queued events, so neither the message thread's queue nor the
    // block's buffer grows on the audio thread.
    constexpr size_t kMidiBufferBytes = 4096;

    const DrumPad* findPad (int kit, int pad) noexcept
    {
        if (! juce::isPositiveAndBelow (kit, kNumDrumKits) || ! juce::isPositiveAndBelow (pad, kNumDrumPads))
            return nullptr;

        return &kDrumKits[(size_t) kit].pads[(size_t) pad];
    }
}

//==============================================================================
DrumEngine::DrumEngine()
{
    for (int i = 0; i < kNumVoices; ++i)
        synth.addVoice (new DrumVoice());

    collector.reset (44100.0);
    collector.ensureStorageAllocated (kMidiBufferBytes);
    blockMidi.ensureSize (kMidiBufferBytes);
}

DrumEngine::~DrumEngine() = default;

//==============================================================================
void DrumEngine::prepare (double newSampleRate)
{
    if (! (newSampleRate > 0.0))
        return;

    const juce::ScopedLock sl (kitLock);

    const auto sameRate = juce::approximatelyEqual (newSampleRate, sampleRate.load());
    sampleRate.exchange (newSampleRate);
    synth.setCurrentPlaybackSampleRate (newSampleRate);
    collector.reset (newSampleRate);

    if (! sameRate || ! hasSoundsLoaded())
        loadKit();
}

void DrumEngine::setKit (int index)
{
    index = juce::jlimit (0, kNumDrumKits - 1, index);

    const juce::ScopedLock sl (kitLock);

    if (index == kitIndex.load() && hasSoundsLoaded())
        return;

    kitIndex.exchange (index);

    if (sampleRate.load() > 0.0)
        loadKit();
}

void DrumEngine::loadKit()
{
    const juce::ScopedLock sl (kitLock);

    retireSounds();

    const auto kit = kitIndex.load();
    const auto rate = sampleRate.load();

    for (int pad = 0; pad < kNumDrumPads; ++pad)
    {
        const auto& record = *findPad (kit, pad);

        // Decoding and resampling happen outside the synthesiser's lock; only the add takes it.
        juce::SynthesiserSound::Ptr sound (new DrumSound (pad, record.midiNote, decodeDrumSample (record, rate)));
        synth.addSound (sound);
    }
}

void DrumEngine::retireSounds()
{
    // A voice may still play a sound of the outgoing kit. Dropping the synthesiser's reference
    // would leave the voice's the last one, and the sound (with its sample) would be freed on
    // the audio thread when the voice ends; the retired list keeps it until freeRetiredSounds().
    retiredSounds.ensureStorageAllocated (retiredSounds.size() + synth.getNumSounds());

    synth.moveSoundsTo (retiredSounds);
    freeRetiredSounds();
}

int DrumEngine::freeRetiredSounds()
{
    const juce::ScopedLock sl (kitLock);

    // A count of one means only this list holds the sound: no voice plays it, and none can
    // start it again since it left the synthesiser.
    int freed = 0;

    for (int i = retiredSounds.size(); --i >= 0;)
    {
        if (retiredSounds.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
        {
            retiredSounds.remove (i);
            ++freed;
        }
    }

    return freed;
}

int DrumEngine::getNumRetiredSounds() const
{
    const juce::ScopedLock sl (kitLock);
    return retiredSounds.size();
}

//==============================================================================
void DrumEngine::hitPad (int pad, float velocity)
{
    if (! juce::isPositiveAndBelow (pad, kNumDrumPads))
        return;

    const auto level = std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 0.0f;
    const auto midiVelocity = juce::jlimit (0, 127, (int) std::lround (level * 127.0f));

    auto message = juce::MidiMessage::noteOn (kMidiChannel, DrumSound::triggerNoteForPad (pad) & 0x7f,
                                              (juce::uint8) midiVelocity);
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    collector.addMessageToQueue (message);
}

void DrumEngine::render (juce::AudioBuffer<float>& out, int numSamples)
{
    numSamples = juce::jmin (numSamples, out.getNumSamples());

    if (numSamples <= 0)
        return;

    out.clear (0, numSamples);
    blockMidi.clear();
    collector.removeNextBlockOfMessages (blockMidi, numSamples);
    synth.renderNextBlock (out, blockMidi, 0, numSamples);
}

//==============================================================================
juce::String DrumEngine::kitName (int index)
{
    if (! juce::isPositiveAndBelow (index, kNumDrumKits))
        return {};

    return juce::String::fromUTF8 (kDrumKits[(size_t) index].name);
}

juce::String DrumEngine::padName (int pad) const
{
    const auto* record = findPad (kitIndex.load(), pad);
    return record != nullptr ? juce::String::fromUTF8 (record->name) : juce::String();
}

int DrumEngine::padMidiNote (int pad) const
{
    const auto* record = findPad (kitIndex.load(), pad);
    return record != nullptr ? record->midiNote : 0;
}
