/*
 * Tests PrivateTemporaryFolder: each instance makes a fresh owner-only folder, named by a prefix
 * plus a dashed UUID, directly in the temporary folder, and removes it with all its contents when
 * destroyed. ScopedTemporaryFolder gives each test its own temporary folder, so the tests can
 * check where folders land, that nothing remains, and the error text when the temporary folder is
 * missing.
 */
#include <gtest/gtest.h>
#include "project/LoopLibrary.h"
#include "services/PrivateTemporaryFolder.h"
#include "support/LoopFixtures.h"

#include <sys/stat.h>

using namespace LoopFixtures;

namespace
{
    int modeOf (const juce::File& file)
    {
        struct stat info {};
        // lstat examines the path itself, not a link target; only the permission bits are kept,
        // and -1 means the path could not be examined.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }
}

TEST (PrivateTemporaryFolder, IsANewFolderOfItsOwnerAloneRightInTheTemporaryFolderAndGoesWithItsOwner)
{
    ScopedTemporaryFolder temp;
    // With umask 0 any mode wider than 0700 would show, so 0700 must come from the code itself.
    const auto previousMask = ::umask (0);   // a lax umask does not open it to others
    juce::File first;

    {
        const PrivateTemporaryFolder a ("whirly-a-"), b ("whirly-a-");
        ASSERT_TRUE (a.wasCreated()) << a.getError();
        ASSERT_TRUE (b.wasCreated()) << b.getError();
        first = a.getFolder();

        EXPECT_EQ (first.getParentDirectory(), temp.folder);
        EXPECT_TRUE (first.getFileName().startsWith ("whirly-a-"));
        // 9 is the length of "whirly-a-" and 36 that of a dashed UUID.
        EXPECT_EQ (first.getFileName().length(), 9 + 36) << "a random dashed UUID";
        EXPECT_NE (first, b.getFolder());
        EXPECT_EQ (modeOf (first), 0700);
        ASSERT_TRUE (first.getChildFile ("inside/deep.txt").create().wasOk());
    }

    ::umask (previousMask);
    EXPECT_FALSE (first.exists());
    // Destruction must also remove nested contents, leaving the temporary folder empty.
    EXPECT_TRUE (temp.listAll().isEmpty()) << temp.listAll().joinIntoString (", ");

    // The plug-in state's work folder is one of them, left for the caller to delete.
    const auto work = makeStateLoadWorkFolder();
    EXPECT_EQ (work.getParentDirectory(), temp.folder);
    EXPECT_TRUE (work.getFileName().startsWith ("Whirligander-load-"));
    EXPECT_EQ (modeOf (work), 0700);
    EXPECT_TRUE (work.deleteFile());
}

TEST (PrivateTemporaryFolder, WithoutATemporaryFolderItIsAFailureWithItsText)
{
    ScopedTemporaryFolder temp;
    const auto missing = temp.folder.getChildFile ("missing");
    // Pointing TMPDIR at a folder that does not exist makes creation fail; the error must carry
    // that path and the system's message.
    setenv ("TMPDIR", missing.getFullPathName().toRawUTF8(), 1);

    const PrivateTemporaryFolder folder ("whirly-");
    EXPECT_FALSE (folder.wasCreated());
    EXPECT_EQ (folder.getFolder(), juce::File());
    EXPECT_EQ (folder.getError(), "could not create a folder in " + missing.getFullPathName() + ": No such file or directory");
    EXPECT_FALSE (missing.exists()) << "nothing is made above it";
}
