#include "project/TwentyFourBitSteps.h"

#include <cstdint>
#include <cstring>

void toTwentyFourBitSteps (const float* samples, int* steps, int numSamples) noexcept
{
    // A sample of 1.0 is 8388608 steps, the scale the readers divide by, so a loop that is
    // read and saved again gives the same steps; the framework's own float path truncates and
    // would lose one step of every positive sample on each save.
    //
    // The loop is written for the compiler to turn into vector instructions: no calls, no
    // branches, and no comparison of floats (which, as floats may raise exceptions, it would
    // not evaluate for lanes that do not need it). The sample's class is told from its bits,
    // and every float operation left is exact, so the result does not depend on the rounding
    // mode either.
    constexpr std::uint32_t kMagnitudeMask = 0x7fffffff;
    constexpr std::uint32_t kOneBits = 0x3f800000;         // 1.0f
    constexpr std::uint32_t kInfinityBits = 0x7f800000;
    constexpr std::int32_t kHighestStep = 8388607;
    constexpr std::int32_t kLowestStep = -8388608;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        const auto magnitude = bits & kMagnitudeMask;

        // All ones when |sample| < 1 (zeros and denormals included), and when it is finite.
        const auto belowFullScale = -(std::int32_t) (magnitude < kOneBits);
        const auto finite = -(std::int32_t) (magnitude < kInfinityBits);

        // Samples at or beyond full scale, infinities and NaNs become 0 before the conversion
        // to int, which thus never meets a number out of range.
        const auto insideBits = bits & (std::uint32_t) belowFullScale;
        float inside;
        std::memcpy (&inside, &insideBits, sizeof (inside));

        // Twice the step, truncated (exact: 2^24 is a power of two and |inside| < 1). One more
        // away from zero, halved with truncation, is the step rounded halves away from zero.
        const auto twice = (std::int32_t) (inside * 16777216.0f);
        auto step = (twice + (twice > 0 ? 1 : 0) - (twice < 0 ? 1 : 0)) / 2;

        // The half step just below 1.0 rounds to 2^23, one past the top.
        step = step > kHighestStep ? kHighestStep : step;

        // At or beyond full scale the step is the end of the range on the sample's side; for
        // infinities and NaNs it is 0.
        const auto fullScale = (bits >> 31) != 0 ? kLowestStep : kHighestStep;
        steps[i] = ((step & belowFullScale) | (fullScale & ~belowFullScale & finite)) * 256;
    }
}
