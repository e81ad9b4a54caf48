#pragma once

#include <juce_core/juce_core.h>
#include <vector>

//==============================================================================
/** The readers of hostile input, each behind one entry point that takes raw bytes.

    The same functions run under libFuzzer (tests/fuzz/FuzzerMain.cpp, one executable per
    target) and in the normal test suite, which passes them every kept crashing input
    (tests/fuzz/regressions/<target>/) and the seeds. A target returns normally for every
    input; a broken promise (a file written outside the target folder, a read that does not
    read back) aborts, which both runners report.
*/
namespace FuzzTargets
{
    using Function = void (*) (const juce::uint8* data, size_t size);

    struct Target
    {
        const char* name;
        Function run;

        /** Valid inputs made by the system's own writers, to start the search from. */
        std::vector<juce::MemoryBlock> (*makeSeeds)();
    };

    /** Every target, by name: "state", "loop_zip", "project_xml", "wav", "midi", "bindings",
        "settings", "controls", "commit_record".
    */
    const std::vector<Target>& getAll();

    /** The target of that name, or null. */
    const Target* find (const juce::String& name);

    /** Made once before the first input: JUCE and the shared objects the targets reuse. */
    void initialise();
}
