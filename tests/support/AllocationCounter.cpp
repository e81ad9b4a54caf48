#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;
    thread_local std::size_t frees = 0;

    inline void countAllocation() noexcept   { if (counting) ++allocations; }
    inline void countFree (void* p) noexcept { if (counting && p != nullptr) ++frees; }
}

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define WHIRLIGANDER_SANITIZED_HEAP 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define WHIRLIGANDER_SANITIZED_HEAP 1
#endif

#if WHIRLIGANDER_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>

// Under a sanitizer the heap belongs to the sanitizer, which must see every block; it calls
// these hooks for every allocation and free it makes (operator new and realloc included).
namespace
{
    void onSanitizerMalloc (const volatile void*, size_t) { countAllocation(); }
    void onSanitizerFree (const volatile void* p)        { countFree (const_cast<void*> (p)); }

    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
}
#else
// The counter sits at the bottom of the heap: the C allocation functions are replaced in the
// test binary (glibc lets an executable interpose them), so allocations made through operator
// new, std::malloc (JUCE's HeapBlock, AudioBuffer, MidiBuffer) and realloc are all seen.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        // Growing or shrinking a block in place still goes to the allocator; count it as one
        // allocation (and a free when the block is released).
        countAllocation();
        if (size == 0)
            countFree (p);
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        countFree (p);
        __libc_free (p);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}
#endif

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
