/*
 * Runs every fuzz target's reader, as ordinary gtest cases, over the inputs kept on disk for it
 * and over the seeds it makes fresh. listKeptInputs walks each target's folder in target order,
 * with files sorted, and feeds the parameterised suite. testName turns each pair into a test name.
 * Each case initialises the targets, finds its reader by name and hands it the file's bytes, so a
 * broken promise shows as an abort, not as a failed assertion.
 */
#include <gtest/gtest.h>
#include "FuzzTargets.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

// Every input that once broke a reader (found by fuzzing or by hand) is kept in
// tests/fuzz/regressions/<target>/ and goes through its reader here, in every build: a crash,
// a hang (the test's time limit) or a broken promise fails its test.
namespace
{
    // One parameter of the suite: the target's name as getAll gives it, and one file kept for it.
    struct KeptInput
    {
        std::string target;
        juce::File file;
    };

    // gtest finds this by argument lookup and prints a failing case's parameter as the file's full
    // path, not as raw bytes.
    void PrintTo (const KeptInput& input, std::ostream* out)
    {
        *out << input.file.getFullPathName();
    }

    std::vector<KeptInput> listKeptInputs()
    {
        std::vector<KeptInput> inputs;
        const juce::File root (WHIRLIGANDER_FUZZ_REGRESSIONS);

        for (const auto& target : FuzzTargets::getAll())
        {
            // Only files directly in the target's folder are taken, and hidden ones are skipped,
            // so dotfiles and subfolders are never run.
            auto files = root.getChildFile (target.name).findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*");
            // Sorted so that the cases keep the same order from run to run.
            files.sort();

            for (const auto& file : files)
                inputs.push_back ({ target.name, file });
        }

        return inputs;
    }

    std::string testName (const ::testing::TestParamInfo<KeptInput>& info)
    {
        // gtest names may hold only letters, digits and underscores, so everything else becomes
        // '_': target "loop_zip" with file "crash-1.zip" gives "loop_zip_crash_1".
        auto name = info.param.target + "_" + info.param.file.getFileNameWithoutExtension().toStdString();

        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';

        return name;
    }

    class FuzzRegression : public ::testing::TestWithParam<KeptInput> {};
}

TEST_P (FuzzRegression, GoesThroughItsReader)
{
    FuzzTargets::initialise();
    const auto& input = GetParam();
    const auto* target = FuzzTargets::find (input.target);
    // Stops this case at once when a folder name matches no target, rather than calling through a
    // null pointer.
    ASSERT_NE (target, nullptr);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (input.file.loadFileAsData (bytes));
    target->run (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
}

INSTANTIATE_TEST_SUITE_P (Kept, FuzzRegression, ::testing::ValuesIn (listKeptInputs()), testName);

TEST (FuzzTargets, EverySeedGoesThroughItsReader)
{
    FuzzTargets::initialise();

    for (const auto& target : FuzzTargets::getAll())
    {
        SCOPED_TRACE (target.name);
        const auto seeds = target.makeSeeds();
        // A target with no seeds gives the fuzzer nothing to start from, so this is flagged while
        // its other seeds still run.
        EXPECT_FALSE (seeds.empty());

        for (const auto& seed : seeds)
            target.run (static_cast<const juce::uint8*> (seed.getData()), seed.getSize());
    }
}

TEST (FuzzTargets, EveryTargetHasAFolderOfKeptInputs)
{
    for (const auto& target : FuzzTargets::getAll())
        EXPECT_TRUE (juce::File (WHIRLIGANDER_FUZZ_REGRESSIONS).getChildFile (target.name).isDirectory()) << target.name;
}
