#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;
    thread_local std::size_t frees = 0;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (counting)
            ++allocations;

        const auto align = (std::size_t) alignment;
        const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded))
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p == nullptr)
            return;

        if (counting)
            ++frees;

        std::free (p);
    }
}

ScopedAllocationCount::ScopedAllocationCount()
    : allocationsAtStart (allocations), freesAtStart (frees), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = wasCounting;
}

std::size_t ScopedAllocationCount::getNumAllocations() const noexcept   { return allocations - allocationsAtStart; }
std::size_t ScopedAllocationCount::getNumFrees() const noexcept         { return frees - freesAtStart; }

//==============================================================================
void* operator new (std::size_t size)                                    { return allocate (size); }
void* operator new[] (std::size_t size)                                  { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept    { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept  { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)              { return allocateAligned (size, a); }

void operator delete (void* p) noexcept                                  { release (p); }
void operator delete[] (void* p) noexcept                                { release (p); }
void operator delete (void* p, std::size_t) noexcept                     { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                   { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept           { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept         { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept              { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
