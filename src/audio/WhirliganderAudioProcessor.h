#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/LoopEngine.h"

//==============================================================================
/** The object the host talks to: turns each host block into one engine block, keeps the
    engine's persistent content as the host's state blob, and runs the engine's 33 ms
    housekeeping on the message thread.
*/
class WhirliganderAudioProcessor final : public juce::AudioProcessor,
                                         public juce::ChangeBroadcaster,
                                         private juce::Timer
{
public:
    WhirliganderAudioProcessor();
    ~WhirliganderAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Whirligander"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The plug-in's engine; the editor hands its address to the main window. */
    LoopEngine& getEngine() noexcept { return engine; }

    /** True between prepareToPlay and releaseResources. */
    bool isPrepared() const noexcept { return prepared.load(); }

    /** A state blob the host delivered before preparation, waiting to be applied. */
    const juce::MemoryBlock& getPendingState() const noexcept { return pendingState; }

    /** Tells the host, once, when the persistent state changed since it was last told, so
        that it marks its project as modified. The timer calls it on every tick. Message thread.
    */
    void reportStateChangeToHost();

private:
    static BusesProperties makeBusesProperties();
    void timerCallback() override;
    void publishHostTransport();
    void resizeScratchInputs (int numInputChannels, int numSamples);
    juce::uint64 persistentStateHash() const;
    juce::uint64 persistentStateHashOf (juce::uint64 engineHash) const;
    void saveReleasedState (juce::MemoryBlock& out);
    void takeStateChangeFromHost (juce::uint64 hashBefore);

    LoopEngine engine;
    juce::AudioBuffer<float> scratchInputs;
    juce::MidiBuffer engineMidiOut;
    juce::MemoryBlock pendingState;
    std::atomic<bool> prepared { false };
    int lastInputChannelCount = -1;
    juce::MemoryBlock cachedState;
    juce::uint64 cachedStateHash = 0;
    bool cachedStateValid = false;

    // The engine forgets its rate on release; the loops keep the one they were recorded at,
    // and the engine's hash as it was prepared stands for its hash while released as long as
    // nothing changes. Guarded by releaseLock.
    juce::CriticalSection releaseLock;
    double releasedSampleRate = 0.0;
    juce::uint64 hashWhenPrepared = 0, hashWhenReleased = 0;

    // The persistent state the host was last told about. The host's own preparations and
    // states are no news to it: they hold hostStateLock while they change the state.
    juce::CriticalSection hostStateLock;
    juce::uint64 reportedStateHash = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WhirliganderAudioProcessor)
};
