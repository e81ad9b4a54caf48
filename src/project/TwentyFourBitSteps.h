#pragma once

//==============================================================================
/** Converts numSamples float samples into 24-bit steps, left-justified in 32 bits the way the
    framework's writers take integers (step * 256). A sample of 1.0 is 8388608 steps, the scale
    the readers divide by; steps are rounded to the nearest, halves away from zero, and clamped
    to -8388608..8388607; NaN and infinities give 0. samples and steps must not overlap.
    Any thread, no allocation.
*/
void toTwentyFourBitSteps (const float* samples, int* steps, int numSamples) noexcept;
