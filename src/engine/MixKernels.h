#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

//==============================================================================
/** The inner loops of block processing, each one pass over its samples. Every result equals
    the plain per-sample expression written beside it (the same operations in the same order,
    a multiply then an add, never fused), so the vector path and the scalar one agree exactly.
    Pure functions; audio thread; no allocation.
*/
namespace MixKernels
{
    /** out[i] += (a[i] + b[i]) * gain, or a[i] * gain when b is null; returns the largest
        |a[i] + b[i]| (|a[i]|), ignoring NaN.
    */
    inline float addScaled (float* out, const float* a, const float* b, float gain, int n) noexcept
    {
        int i = 0;
        float peak = 0.0f;

       #if JUCE_USE_SSE_INTRINSICS
        const auto g = _mm_set1_ps (gain);
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();

        for (; i + 8 <= n; i += 8)
        {
            auto v0 = _mm_loadu_ps (a + i);
            auto v1 = _mm_loadu_ps (a + i + 4);

            if (b != nullptr)
            {
                v0 = _mm_add_ps (v0, _mm_loadu_ps (b + i));
                v1 = _mm_add_ps (v1, _mm_loadu_ps (b + i + 4));
            }

            _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), _mm_mul_ps (v0, g)));
            _mm_storeu_ps (out + i + 4, _mm_add_ps (_mm_loadu_ps (out + i + 4), _mm_mul_ps (v1, g)));
            p0 = _mm_max_ps (_mm_and_ps (v0, absMask), p0);
            p1 = _mm_max_ps (_mm_and_ps (v1, absMask), p1);
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_max_ps (p0, p1));
        peak = juce::jmax (lanes[0], lanes[1], lanes[2], lanes[3]);
       #endif

        for (; i < n; ++i)
        {
            const auto v = b != nullptr ? a[i] + b[i] : a[i];
            out[i] += v * gain;
            peak = juce::jmax (peak, std::abs (v));
        }

        return peak;
    }

    /** The largest |x[i]|, ignoring NaN; 0 for no samples. */
    inline float peakMagnitude (const float* x, int n) noexcept
    {
        int i = 0;
        float peak = 0.0f;

       #if JUCE_USE_SSE_INTRINSICS
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps(), p2 = _mm_setzero_ps(), p3 = _mm_setzero_ps();

        for (; i + 16 <= n; i += 16)
        {
            p0 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), absMask), p0);
            p1 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i + 4), absMask), p1);
            p2 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i + 8), absMask), p2);
            p3 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i + 12), absMask), p3);
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_max_ps (_mm_max_ps (p0, p1), _mm_max_ps (p2, p3)));
        peak = juce::jmax (lanes[0], lanes[1], lanes[2], lanes[3]);
       #endif

        for (; i < n; ++i)
            peak = juce::jmax (peak, std::abs (x[i]));

        return peak;
    }

    /** layer[i] = clamp ((in[i] + drum[i]) + layer[i] * feedback, -1, 1), a null in or drum
        reading as 0: one overdub pass over n samples.
    */
    inline void overdub (float* layer, const float* in, const float* drum, float feedback, int n) noexcept
    {
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS
        const auto f = _mm_set1_ps (feedback);
        const auto low = _mm_set1_ps (-1.0f), high = _mm_set1_ps (1.0f);

        for (; i + 4 <= n; i += 4)
        {
            auto v = in != nullptr ? _mm_loadu_ps (in + i) : _mm_setzero_ps();

            if (drum != nullptr)
                v = _mm_add_ps (v, _mm_loadu_ps (drum + i));

            v = _mm_add_ps (v, _mm_mul_ps (_mm_loadu_ps (layer + i), f));
            _mm_storeu_ps (layer + i, _mm_min_ps (_mm_max_ps (v, low), high));
        }
       #endif

        for (; i < n; ++i)
        {
            const auto v = (in != nullptr ? in[i] : 0.0f) + (drum != nullptr ? drum[i] : 0.0f) + layer[i] * feedback;
            layer[i] = juce::jlimit (-1.0f, 1.0f, v);
        }
    }
}
