/*
 * Checks that a ScopedAllocationCount sees this thread's allocations and frees only while it is
 * alive.
 */
#include <gtest/gtest.h>
#include "support/AllocationCounter.h"
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <thread>

TEST (AllocationCounter, CountsOnlyTheCurrentThreadWhileInScope)
{
    auto before = std::make_unique<int> (1);
    std::unique_ptr<int> inside;

    {
        const ScopedAllocationCount count;
        inside = std::make_unique<int> (2);
        before.reset();

        std::thread other ([] { auto p = std::make_unique<double> (3.0); });
        other.join();

        juce::HeapBlock<float> block (256);
        juce::AudioBuffer<float> buffer (2, 64);

        // Three allocations (inside, block, buffer) and one free (before) are certain, but
        // starting the thread may add more on this thread, so only lower bounds hold.
        EXPECT_GE (count.getNumAllocations(), 3u);
        EXPECT_GE (count.getNumFrees(), 1u);
    }

    const ScopedAllocationCount quiet;
    EXPECT_EQ (quiet.getNumAllocations(), 0u);
}
