#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** How a track's input selector picks the input channel that feeds each loop channel.

    selector >= 0   one input (clamped to the last) feeds every loop channel;
    selector == -1  input channels in order, the last one repeated for extra loop channels;
    selector <= -2  the pair that starts at input (-selector - 2), clamped into the inputs.
    With no inputs every loop channel reads silence.

    Pure functions, usable on any thread.
*/
namespace InputSelection
{
    /** True for the selectors that pick a pair of inputs (-2 and below). */
    constexpr bool isPairSelector (int selector) noexcept   { return selector < -1; }

    /** The first input of a pair selector: -selector - 2. Computed wide, so no selector overflows. */
    constexpr juce::int64 pairBase (int selector) noexcept  { return -(juce::int64) selector - 2; }

    /** The input channel that feeds loop channel loopChannel; 0 when there are no inputs (the
        caller reads silence then, as channel 0 does not exist).
    */
    constexpr int mapInputChannel (int selector, int loopChannel, int numInputs) noexcept
    {
        if (numInputs <= 0)
            return 0;

        const auto last = (juce::int64) numInputs - 1;
        const auto channel = selector >= 0 ? (juce::int64) selector
                           : selector == -1 ? (juce::int64) loopChannel
                                            : (juce::int64) loopChannel + pairBase (selector);

        return (int) (channel < 0 ? 0 : (channel > last ? last : channel));
    }

    /** True when the selector fits the inputs as they are: the in-order default needs two
        inputs, a single input must exist, and a pair needs both of its inputs.
    */
    constexpr bool isValidInputSource (int selector, int numInputs) noexcept
    {
        if (selector == -1)
            return numInputs > 1;

        if (selector >= 0)
            return selector < numInputs;

        return pairBase (selector) + 1 < numInputs;
    }

    /** Sample index of a channel, or 0 when the array, the channel or the channel's data is
        missing. The index must lie within the channel's samples.
    */
    inline float channelSample (const float* const* channels, int numChannels, int channel, int index) noexcept
    {
        if (channels == nullptr || ! juce::isPositiveAndBelow (channel, numChannels) || channels[channel] == nullptr)
            return 0.0f;

        return channels[channel][index];
    }

    /** The data of the input that feeds loopChannel, or null when it reads silence. */
    inline const float* mappedInput (const float* const* inputs, int numInputs, int selector, int loopChannel) noexcept
    {
        if (inputs == nullptr || numInputs <= 0)
            return nullptr;

        return inputs[mapInputChannel (selector, loopChannel, numInputs)];
    }
}
