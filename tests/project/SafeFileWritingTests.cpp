/*
 * Checks that moveFileReplacing either puts the whole new file in the target's place or leaves the
 * earlier target untouched. It covers three routes: a rename on one file system, a copy from
 * another file system, and that copy under a file size limit too small for it. Each case rewrites
 * the earlier target and the source, moves under a ScopedFileSizeLimit, and then checks the
 * result, the target's text, what is left in the folder and whether the source still exists. A
 * last check covers a folder standing where the target would go.
 */
#include <gtest/gtest.h>
#include "project/SafeFileWriting.h"
#include "ProjectTestSupport.h"

using namespace ProjectTestSupport;

TEST (SafeFileWriting, AMoveReplacesTheTargetOnlyWithAWholeFile)
{
    TempFolder temp;
    FolderOnAnotherFileSystem elsewhere;

    // The copy cases need a folder on a second file system, so without one the test is skipped
    // rather than failed.
    if (! elsewhere.isValid())
        GTEST_SKIP() << "no second file system to move across";

    const auto contents = juce::String::repeatedString ("new zip bytes ", 20000);

    struct Case
    {
        const char* what;
        juce::File source;
        rlim_t fileSizeLimit;
        bool moved;
    };

    // The contents are 14 bytes repeated 20000 times, 280000 bytes in all. The 64-byte limit still
    // lets a same-file-system rename through, because a rename writes no data, but a 64 KiB limit
    // stops the cross-file-system copy.
    const Case cases[] = {
        { "renamed on one file system, even on a full disk", temp / "staged.zip",      64,            true },
        { "copied from another file system",                 elsewhere / "staged.zip", RLIM_INFINITY, true },
        { "copied from another onto a full disk",            elsewhere / "staged.zip", 64 * 1024,     false },
    };

    for (const auto& c : cases)
    {
        const auto target = temp / "out" / "Shared.zip";
        target.getParentDirectory().createDirectory();
        ASSERT_TRUE (target.replaceWithText ("the earlier export")) << c.what;
        ASSERT_TRUE (c.source.replaceWithText (contents)) << c.what;

        bool moved = false;
        {
            // The limit lasts only around the move, so the next case's setup writes are not cut
            // short.
            const ScopedFileSizeLimit limit (c.fileSizeLimit);
            moved = moveFileReplacing (c.source, target);
        }

        EXPECT_EQ (moved, c.moved) << c.what;
        EXPECT_EQ (target.loadFileAsString(), c.moved ? contents : juce::String ("the earlier export")) << c.what;

        // Nothing else is left beside the target, and a failed copy keeps its source.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.what;
        // After a successful rename the source is gone, while a copy from the other file system
        // leaves it in place; a failed move keeps it either way.
        EXPECT_EQ (c.source.existsAsFile(), ! moved || c.source.getParentDirectory() == elsewhere.folder) << c.what;
        // Removing the source lets the next case start from a fresh staged file.
        c.source.deleteFile();
    }

    // A folder in the target's place is never replaced.
    (temp / "folder.zip").createDirectory();
    ASSERT_TRUE ((elsewhere / "staged.zip").replaceWithText (contents));
    EXPECT_FALSE (moveFileReplacing (elsewhere / "staged.zip", temp / "folder.zip"));
    EXPECT_TRUE ((temp / "folder.zip").isDirectory());
}
