#include "engine/LoopEngine.h"

namespace
{
    juce::uint64 hashCombine (juce::uint64 h, juce::uint64 v) noexcept
    {
        return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }

    juce::uint64 bitsOf (double value) noexcept
    {
        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    juce::uint64 bitsOf (float value) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** 32-bit values enter as their unsigned pattern, zero-extended (-1 gives 0xFFFFFFFF). */
    juce::uint64 bitsOf (int value) noexcept
    {
        return (juce::uint64) (juce::uint32) value;
    }
}

juce::uint64 LoopEngine::stateHash() const
{
    auto h = (juce::uint64) 0xcbf29ce484222325ull;
    h = hashCombine (h, (juce::uint64) changeCounter.load());
    h = hashCombine (h, bitsOf (getNumTracks()));
    h = hashCombine (h, bitsOf (sampleRate.load()));
    h = hashCombine (h, bitsOf (beatsPerBar.load()));
    h = hashCombine (h, bitsOf (tempoBpm()));

    const juce::ScopedLock sl (lock);

    for (int i = 0; i < getNumTracks(); ++i)
    {
        auto& track = getTrack (i);
        h = hashCombine (h, bitsOf (i));
        h = hashCombine (h, bitsOf (track.lengthSamples.load()));
        h = hashCombine (h, bitsOf (track.inputSource.load()));
        h = hashCombine (h, bitsOf (track.gain.load()));
        h = hashCombine (h, track.muted.load() ? 0x11u : 0x22u);
        h = hashCombine (h, track.layerBypassed.load() ? 0x33u : 0x44u);
        h = hashCombine (h, bitsOf (track.midiInChannel.load()));
        h = hashCombine (h, bitsOf (track.midiOutChannel.load()));
        h = hashCombine (h, bitsOf (track.beats.load()));

        const juce::ScopedLock dl (track.deviceLock);
        h = hashCombine (h, (juce::uint64) track.midiInDeviceId.hashCode64());
        h = hashCombine (h, (juce::uint64) track.midiOutDeviceId.hashCode64());
    }

    return h;
}

void LoopEngine::saveState (juce::MemoryBlock& out)
{
    out.reset();
}

bool LoopEngine::loadState (const void* data, int size)
{
    juce::ignoreUnused (data, size);
    return false;
}
