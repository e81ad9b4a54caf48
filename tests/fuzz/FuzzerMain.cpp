// The libFuzzer entry points of one target, chosen when the program is built
// (WHIRLIGANDER_FUZZ_TARGET, a name known to FuzzTargets::find).
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

// libFuzzer's runtime calls these by name and publishes no header that declares them.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzTargets::initialise();

    if (FuzzTargets::find (WHIRLIGANDER_FUZZ_TARGET) == nullptr)
    {
        std::fprintf (stderr, "No fuzz target named %s\n", WHIRLIGANDER_FUZZ_TARGET);
        std::abort();
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    static const auto* const target = FuzzTargets::find (WHIRLIGANDER_FUZZ_TARGET);
    target->run (data, size);
    return 0;
}
