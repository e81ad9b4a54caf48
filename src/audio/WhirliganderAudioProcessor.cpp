#include "audio/WhirliganderAudioProcessor.h"
#include "controls/ControlRegistry.h"
#include "project/StateArchive.h"
#include "services/DevLog.h"
#include "ui/main/WhirliganderAudioProcessorEditor.h"

namespace
{
    /** Room for the MIDI the tracks emit in one block, reserved before the audio starts: at
        least what one track's block may hold before its own scratch buffer would have to grow.
    */
    constexpr size_t kEngineMidiBytesReserved = 2 * LoopEngine::kTrackMidiScratchBytes;

    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }
}

//==============================================================================
juce::AudioProcessor::BusesProperties WhirliganderAudioProcessor::makeBusesProperties()
{
    auto buses = BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true);

    for (int firstChannel = 3; firstChannel <= 15; firstChannel += 2)
        buses = buses.withInput ("Input " + juce::String (firstChannel) + "-" + juce::String (firstChannel + 1),
                                 juce::AudioChannelSet::stereo(), true);

    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

WhirliganderAudioProcessor::WhirliganderAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties())
{
    setLatencySamples (0);
    engine.hostSyncEnabled.exchange (true);
    reportedStateHash = persistentStateHash();
    startTimer (33);
}

WhirliganderAudioProcessor::~WhirliganderAudioProcessor()
{
    stopTimer();
}

bool WhirliganderAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! isMonoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    for (const auto& input : layouts.inputBuses)
        if (! input.isDisabled() && ! isMonoOrStereo (input))
            return false;

    return true;
}

//==============================================================================
void WhirliganderAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock hostChange (hostStateLock);
    const auto hashBefore = persistentStateHash();

    engine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    engine.prepareLoopBuffers (true);

    resizeScratchInputs (getTotalNumInputChannels(), samplesPerBlock);
    engineMidiOut.ensureSize (kEngineMidiBytesReserved);

    {
        const juce::ScopedLock sl (releaseLock);
        prepared = true;
    }

    if (getTotalNumInputChannels() != lastInputChannelCount)
    {
        lastInputChannelCount = getTotalNumInputChannels();
        sendChangeMessage();
    }

    if (! pendingState.isEmpty())
    {
        engine.loadState (pendingState);
        pendingState.reset();
        sendChangeMessage();
    }

    takeStateChangeFromHost (hashBefore);
}

void WhirliganderAudioProcessor::releaseResources()
{
    // Hosts release from their audio thread too: nothing here may take longer than a few
    // reads. The state is built when the host asks for it, at the rate kept here.
    const juce::ScopedLock sl (releaseLock);

    if (prepared)
    {
        releasedSampleRate = engine.getSampleRate();
        hashWhenPrepared = engine.stateHash();
        engine.release();
        hashWhenReleased = engine.stateHash();
    }
    else
    {
        engine.release();
    }

    prepared = false;
}

void WhirliganderAudioProcessor::resizeScratchInputs (int numInputChannels, int numSamples)
{
    const auto channels = juce::jmax (1, numInputChannels);

    if (scratchInputs.getNumChannels() != channels || scratchInputs.getNumSamples() != numSamples)
        scratchInputs.setSize (channels, numSamples, false, false, true);
}

//==============================================================================
void WhirliganderAudioProcessor::publishHostTransport()
{
    bool valid = false, playing = false;
    double bpm = 0.0, ppq = 0.0;
    int numerator = 4, denominator = 4;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            valid = true;
            playing = position->getIsPlaying();
            bpm = position->getBpm().orFallback (0.0);
            ppq = position->getPpqPosition().orFallback (0.0);

            if (const auto signature = position->getTimeSignature())
            {
                numerator = signature->numerator;
                denominator = signature->denominator;
            }
        }
    }

    engine.setHostTransport (valid, playing, bpm, ppq, numerator, denominator);
}

void WhirliganderAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    publishHostTransport();

    const auto numIn = getTotalNumInputChannels();
    const auto numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    // Hosts send the same channels for input and output, so the inputs are saved first.
    resizeScratchInputs (numIn, numSamples);

    for (int c = 0; c < scratchInputs.getNumChannels(); ++c)
    {
        if (c < numIn && c < buffer.getNumChannels())
            scratchInputs.copyFrom (c, 0, buffer, c, 0, numSamples);
        else
            scratchInputs.clear (c, 0, numSamples);
    }

    for (int c = 0; c < numOut; ++c)
        buffer.clear (c, 0, numSamples);

    engineMidiOut.clear();

    {
        const LoopEngine::AudioBlockLock sl (engine);

        for (const auto metadata : midiMessages)
        {
            // Only short messages (notes, controllers) can fire a binding or start a track. A
            // longer one (SysEx) is not turned into a MidiMessage, which would copy it to the heap.
            if (metadata.numBytes > 3)
                continue;

            const juce::MidiMessage message (metadata.data, metadata.numBytes, (double) metadata.samplePosition);

            // Host MIDI carries no device, so bindings learned from it match any device.
            if (auto* registry = engine.getControlRegistry())
                registry->handleIncomingMidi (message, {}, {});

            if (engine.syncRecord.load())
                engine.startArmedTracksOnNote (message, {});
        }

        engine.applyRequests();
        engine.process (scratchInputs.getArrayOfReadPointers(), numIn,
                        buffer.getArrayOfWritePointers(), numOut, numSamples, &engineMidiOut);

        // Recorded once the block's recordings and overdubs have started, so that the notes
        // played on the downbeat of a recording are in it.
        engine.recordBlockMidi (midiMessages);
    }

    // The host's buffer keeps its storage: it is emptied and refilled, never replaced, so no
    // memory changes hands on the audio thread. Incoming MIDI is consumed, not passed through.
    midiMessages.clear();
    midiMessages.addEvents (engineMidiOut, 0, -1, 0);
}

//==============================================================================
juce::uint64 WhirliganderAudioProcessor::persistentStateHash() const
{
    const juce::ScopedLock sl (releaseLock);
    return persistentStateHashOf (engine.stateHash());
}

juce::uint64 WhirliganderAudioProcessor::persistentStateHashOf (juce::uint64 engineHash) const
{
    return (! prepared && engineHash == hashWhenReleased) ? hashWhenPrepared : engineHash;
}

void WhirliganderAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A state the host handed in before preparation goes back to it as it came.
    if (! prepared && ! pendingState.isEmpty())
    {
        destData = pendingState;
        return;
    }

    const auto hash = persistentStateHash();

    if (cachedStateValid && hash == cachedStateHash)
    {
        destData = cachedState;
        return;
    }

    if (prepared)
        engine.saveState (destData);
    else
        saveReleasedState (destData);

    cachedState = destData;
    cachedStateHash = hash;
    cachedStateValid = ! destData.isEmpty();
}

void WhirliganderAudioProcessor::saveReleasedState (juce::MemoryBlock& out)
{
    out.reset();
    ProjectContent content;
    double rate = 0.0;

    {
        const juce::ScopedLock sl (releaseLock);
        rate = releasedSampleRate;
    }

    try
    {
        // The loops as they are now, at the rate and tempo they were recorded at.
        const juce::ScopedLock structure (engine.structureLock);
        content = engine.makeProjectSnapshot();
        content.sampleRate = rate;

        const auto beatLength = engine.samplesPerBeat();
        content.bpm = beatLength > 0.0 ? rate * 60.0 / beatLength : 0.0;
    }
    catch (const std::bad_alloc&)
    {
        writeDevLog ("State not saved: out of memory while copying the loop");
        return;
    }

    juce::String error;

    if (! writeStateZip (std::move (content), out, error))
    {
        out.reset();

        // Never prepared: there is no loop to save yet.
        if (rate > 0.0)
            writeDevLog ("State not saved: " + error);
    }
}

void WhirliganderAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock hostChange (hostStateLock);
    const auto hashBefore = persistentStateHash();

    if (prepared)
    {
        engine.loadState (data, sizeInBytes);
        sendChangeMessage();
    }
    else if (data != nullptr && sizeInBytes > 0)
    {
        pendingState.replaceAll (data, (size_t) sizeInBytes);
    }
    else
    {
        pendingState.reset();
    }

    cachedStateValid = false;
    cachedState.reset();
    takeStateChangeFromHost (hashBefore);
}

//==============================================================================
juce::AudioProcessorEditor* WhirliganderAudioProcessor::createEditor()
{
    return new WhirliganderAudioProcessorEditor (*this);
}

//==============================================================================
void WhirliganderAudioProcessor::timerCallback()
{
    engine.growTrackBuffers();
    engine.freeRetiredMidiEvents();
    reportStateChangeToHost();
}

void WhirliganderAudioProcessor::reportStateChangeToHost()
{
    // While the host prepares the plug-in or hands it a state, the next tick looks again.
    const juce::ScopedTryLock hostChange (hostStateLock);

    if (! hostChange.isLocked())
        return;

    // Polled from the message thread, which the system may preempt: it never waits for the
    // engine lock (an audio block would wait behind it), and looks again at the next tick.
    juce::uint64 hash = 0;

    {
        const juce::ScopedLock released (releaseLock);

        if (! engine.tryStateHash (hash))
            return;

        hash = persistentStateHashOf (hash);
    }

    if (hash == reportedStateHash)
        return;

    reportedStateHash = hash;
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void WhirliganderAudioProcessor::takeStateChangeFromHost (juce::uint64 hashBefore)
{
    // What the host did itself is no news to it; a change of the user's that it was not told
    // about yet still is.
    if (reportedStateHash == hashBefore)
        reportedStateHash = persistentStateHash();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WhirliganderAudioProcessor();
}
