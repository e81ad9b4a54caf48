#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/DrumKits.h"
#include "engine/DrumSynthesiser.h"

#include <atomic>

//==============================================================================
/** Plays the sixteen pads of one of the built-in kits as one-shot samples.

    A pad hit is queued on the message thread as a note-on on channel 10 into a MIDI collector
    and becomes a sample-accurate event of the next rendered block, where a sixteen-voice
    synthesiser starts the pad's sample. Samples are decoded and resampled to the engine's rate
    once, when a kit loads, so rendering is a plain read that allocates nothing.

    Inside the synthesiser each pad answers to a note of its own (DrumSound::triggerNoteForPad),
    so pads that share a MIDI note in the kit table still play their own samples; the table's
    note is what a hit records into loops and sends as MIDI.

    Sounds replaced by a kit change while a voice still plays them are kept in a retired list
    until no voice holds them, and freed by freeRetiredSounds() or the next kit load, never on
    the audio thread.

    Threads: render() on the audio thread; hitPad(), setKit(), loadKit() and freeRetiredSounds()
    on the message thread; prepare() on the thread that prepares the engine. Kit loads from the
    message thread and from prepare() are serialised.
*/
class DrumEngine
{
public:
    /** Builds the synthesiser with its sixteen voices and the collector; loads no kit. */
    DrumEngine();
    ~DrumEngine();

    //==============================================================================
    /** Gives the engine its sample rate (Hz); does nothing for a rate of 0 or less. Loads the
        current kit when the rate changed or no kit is loaded yet. Queued hits are dropped.
    */
    void prepare (double newSampleRate);

    /** Chooses kit index (clamped to 0 ... 4). Reloads the sounds when the kit differs or none
        are loaded and the engine has a sample rate; before the first prepare() it only stores
        the index. Message thread.
    */
    void setKit (int index);

    /** Decodes the sixteen samples of the current kit at the current rate and replaces the
        synthesiser's sounds with them, pad by pad. Message thread or the preparing thread.
    */
    void loadKit();

    /** Queues a hit on pad 0 ... 15 (others are ignored) with velocity 0 ... 1 (clamped; 1.0 is
        MIDI velocity 127). A velocity that rounds to MIDI velocity 0 starts nothing and fades
        out the pad's ringing sample. Message thread.
    */
    void hitPad (int pad, float velocity);

    /** Clears the first numSamples frames of every channel of out (at most its size) and adds
        the block's drums to them. Audio thread; allocates nothing.
    */
    void render (juce::AudioBuffer<float>& out, int numSamples);

    /** Frees the retired sounds that no voice plays any more; returns how many it freed.
        Message thread.
    */
    int freeRetiredSounds();

    //==============================================================================
    /** The name of kit 0 ... 4, else empty text. */
    static juce::String kitName (int index);

    /** The name of pad 0 ... 15 of the current kit, else empty text. */
    juce::String padName (int pad) const;

    /** The MIDI note of pad 0 ... 15 of the current kit, else 0. */
    int padMidiNote (int pad) const;

    /** The current kit, 0 ... 4. */
    int getKitIndex() const noexcept            { return kitIndex.load(); }

    /** The rate given to the last prepare(), 0 before the first. */
    double getSampleRate() const noexcept       { return sampleRate.load(); }

    /** True once a kit's sounds are in the synthesiser. */
    bool hasSoundsLoaded() const                { return synth.getNumSounds() > 0; }

    /** Sounds of replaced kits that voices were still playing and that are not freed yet. */
    int getNumRetiredSounds() const;

    //==============================================================================
    static constexpr int kNumVoices = 16;
    static constexpr int kMidiChannel = 10;

private:
    void retireSounds();

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> kitIndex { 0 };

    juce::CriticalSection kitLock;      // serialises kit loads, kit choice and the retired list
    juce::ReferenceCountedArray<juce::SynthesiserSound> retiredSounds;

    DrumSynthesiser synth;
    juce::MidiMessageCollector collector;
    juce::MidiBuffer blockMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumEngine)
};
