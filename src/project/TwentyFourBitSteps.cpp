#include "project/TwentyFourBitSteps.h"

#include <juce_core/juce_core.h>
#include <cmath>

namespace
{
    /** The scale is the one the reader divides by, so a loop that is read and saved again gives
        the same steps; the framework's own float path truncates and would lose one step of every
        positive sample on each save.
    */
    int toTwentyFourBitStep (float sample) noexcept
    {
        if (! std::isfinite (sample))
            return 0;

        const auto step = juce::jlimit (-8388608.0, 8388607.0, std::round ((double) sample * 8388608.0));
        return (int) step * 256;
    }
}

void toTwentyFourBitSteps (const float* samples, int* steps, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        steps[i] = toTwentyFourBitStep (samples[i]);
}
