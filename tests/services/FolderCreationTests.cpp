/*
 * Tests for createFolder. Eight threads start together, in each of 50 rounds, and build sibling
 * leaves under the same missing a/b/c/d chain. Every one must succeed even though they race to
 * create the shared parents. A file standing at the path or at one of its parents must give a
 * failed result, while missing parents on a free path are created.
 */
#include <gtest/gtest.h>
#include "services/FolderCreation.h"

#include <atomic>
#include <thread>

TEST (FolderCreation, ThreadsCreatingTheSameNestedFoldersAllSucceed)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("whirligander-folders-" + juce::Uuid().toString());

    for (int round = 0; round < 50; ++round)
    {
        const auto base = root.getChildFile ("round-" + juce::String (round));
        std::atomic<int> failures { 0 };
        // The threads spin on this flag so they all start at once, which makes the race for the
        // shared parents as likely as possible.
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&, t]
            {
                while (! go) {}
                const auto folder = base.getChildFile ("a/b/c/d").getChildFile ("leaf-" + juce::String (t));
                // Both the result and the folder on disk are checked, so a call that reports
                // success without creating the folder still counts as a failure.
                if (createFolder (folder).failed() || ! folder.isDirectory())
                    ++failures;
            });

        go = true;

        for (auto& thread : threads)
            thread.join();

        ASSERT_EQ (failures.load(), 0) << "round " << round;
    }

    root.deleteRecursively();
}

TEST (FolderCreation, AFileInTheWayIsAFailureWithItsText)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("whirligander-folders-" + juce::Uuid().toString());
    ASSERT_TRUE (root.createDirectory().wasOk());
    root.getChildFile ("taken").replaceWithText ("a file");

    EXPECT_TRUE (createFolder (root.getChildFile ("taken")).failed());
    // A file in place of a parent also fails, while "free/inner" succeeds by creating its missing
    // parent.
    EXPECT_TRUE (createFolder (root.getChildFile ("taken/inner")).failed());
    EXPECT_TRUE (createFolder (root.getChildFile ("free/inner")).wasOk());

    root.deleteRecursively();
}
