#pragma once

#include <cstddef>

//==============================================================================
/** Counts heap allocations and frees made by the current thread.

    The test binary replaces the C allocation functions (which operator new and delete use too),
    or, in a sanitizer build, whose heap belongs to the sanitizer, installs the sanitizer's
    allocation hooks; while a ScopedAllocationCount is alive on a thread, every allocation and
    free on that thread is counted. Use it around audio-thread code that must not touch the heap.
*/
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t getNumAllocations() const noexcept;
    std::size_t getNumFrees() const noexcept;

private:
    std::size_t allocationsAtStart, freesAtStart;
    bool wasCounting;
};
