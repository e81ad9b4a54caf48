/*
 * Tests for the developer log. writeDevLog keeps the latest lines in memory, read under
 * getRecentLogLock, and passes each line to a background writer that appends it to the log file in
 * the product folder. DevLogWriter is also driven directly. Those tests cover carriage-return
 * handling, a bounded queue that drops its oldest lines, flushing on the calling thread and on
 * destruction, and carrying on after a failed open.
 */
#include <gtest/gtest.h>
#include "services/DevLog.h"
#include "support/TemporaryHome.h"

#include <thread>

namespace
{
    juce::File makeTempLogFile()
    {
        // A UUID in the name keeps parallel runs and leftovers from earlier runs from sharing a
        // file.
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("whirligander-log-" + juce::Uuid().toString() + ".log");
    }

    /** Waits (bounded) until the file holds at least the given number of lines. */
    juce::StringArray waitForLines (const juce::File& file, int count)
    {
        juce::StringArray lines;

        // The writer thread appends asynchronously, so the file is re-read up to 300 times, 10 ms
        // apart, for about three seconds. The last read is returned even when short, so the
        // caller's size check reports the shortfall.
        for (int attempt = 0; attempt < 300; ++attempt)
        {
            lines.clear();
            lines.addLines (file.loadFileAsString());
            lines.removeEmptyStrings();

            if (lines.size() >= count)
                break;

            juce::Thread::sleep (10);
        }

        return lines;
    }
}

TEST (DevLog, LineIsTheTimeTwoBlanksAndTheMessage)
{
    TemporaryHome home;
    writeDevLog ("Prepared loop buffer: 2 track(s)");

    // getRecentLogLines exposes the shared array, so the lock is held for as long as it is read.
    const juce::ScopedLock sl (getRecentLogLock());
    ASSERT_EQ (getRecentLogLines().size(), 1);
    const auto line = getRecentLogLines()[0];

    // 8 characters of HH:MM:SS time, two blanks, then the 32-character message.
    ASSERT_EQ (line.length(), 8 + 2 + 32);
    for (int i : { 0, 1, 3, 4, 6, 7 })
        EXPECT_TRUE (juce::CharacterFunctions::isDigit (line[i])) << line;
    EXPECT_EQ (line.substring (2, 3), ":");
    EXPECT_EQ (line.substring (5, 6), ":");
    EXPECT_EQ (line.substring (8), "  Prepared loop buffer: 2 track(s)");
}

TEST (DevLog, KeepsTheLast300LinesOldestFirst)
{
    TemporaryHome home;

    for (int i = 1; i <= 301; ++i)
        writeDevLog ("line " + juce::String (i));

    {
        const juce::ScopedLock sl (getRecentLogLock());
        const auto& lines = getRecentLogLines();
        ASSERT_EQ (lines.size(), 300);
        EXPECT_TRUE (lines[0].endsWith ("  line 2"));
        EXPECT_TRUE (lines[299].endsWith ("  line 301"));
    }

    const auto text = getRecentLogText();
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 300);
    // getRecentLogText joins the lines with newlines but adds none after the last one.
    EXPECT_FALSE (text.endsWith ("\n"));
}

TEST (DevLog, TheWriterThreadAppendsEveryLineToTheFileInOrder)
{
    TemporaryHome home;
    const auto file = home.getProductFolder().getChildFile ("whirligander.log");
    // getDevLogFile must resolve inside the current TemporaryHome, so the file read below is the
    // one being written.
    EXPECT_EQ (getDevLogFile(), file);

    for (int i = 0; i < 50; ++i)
        writeDevLog ("ordered " + juce::String (i));

    const auto lines = waitForLines (file, 50);
    ASSERT_EQ (lines.size(), 50);

    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE (lines[i].endsWith ("  ordered " + juce::String (i))) << lines[i];
}

TEST (DevLog, ConcurrentWritersNeverInterleaveInsideALine)
{
    TemporaryHome home;
    const auto file = home.getProductFolder().getChildFile ("whirligander.log");

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([t]
        {
            for (int i = 0; i < 200; ++i)
                writeDevLog ("writer " + juce::String (t) + " line " + juce::String (i) + " end");
        });

    for (auto& w : writers)
        w.join();

    const auto lines = waitForLines (file, 800);
    ASSERT_EQ (lines.size(), 800);

    // Counts the next expected index per writer. Lines from different writers may interleave, but
    // each writer's indices must rise 0, 1, 2 and so on, and each line must end whole with "end".
    std::array<int, 4> next {};
    for (const auto& line : lines)
    {
        // Drops the time stamp by cutting at the first double blank, leaving the five tokens
        // "writer t line i end".
        const auto message = line.fromFirstOccurrenceOf ("  ", false, false);
        const auto tokens = juce::StringArray::fromTokens (message, " ", "");
        ASSERT_EQ (tokens.size(), 5) << line;
        const auto writer = tokens[1].getIntValue();
        EXPECT_EQ (tokens[3].getIntValue(), next[(size_t) writer]++) << "lines of one writer keep their order";
        EXPECT_EQ (tokens[4], "end");
    }
}

TEST (DevLogWriter, CarriageReturnsNeverReachTheFileButLineFeedsInsideAMessageStay)
{
    const auto file = makeTempLogFile();
    {
        DevLogWriter writer (file);
        // "\r\n" becomes "\n" and a trailing "\r" is removed. Each enqueued message gets one "\n"
        // of its own, which gives the expected "first\nsecond\nthird\nfourth\n".
        writer.enqueue ("first\r\nsecond");
        writer.enqueue ("third\r");
        writer.flush();
        writer.enqueue ("fourth");
    } // stopping the writer flushes what is still queued

    EXPECT_EQ (file.loadFileAsString(), "first\nsecond\nthird\nfourth\n");
    file.deleteFile();
}

TEST (DevLogWriter, AtMost4096LinesWaitAndTheOldestAreDropped)
{
    const auto file = makeTempLogFile();
    DevLogWriter writer (file); // not started: nothing drains the queue

    // 4097 lines into a queue of 4096 drops only the oldest, "queued 1".
    for (int i = 1; i <= 4097; ++i)
        writer.enqueue ("queued " + juce::String (i));

    EXPECT_EQ (writer.getNumQueuedLines(), 4096);
    // With no thread running, flush must write the queue itself before the count reads zero.
    writer.flush();
    EXPECT_EQ (writer.getNumQueuedLines(), 0);

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 4096);
    EXPECT_EQ (lines[0], "queued 2");
    EXPECT_EQ (lines[4095], "queued 4097");
    file.deleteFile();
}

TEST (DevLogWriter, AFileThatCannotBeOpenedLosesThatPassOnlyAndAppendsAfter)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("whirligander-log-dir-" + juce::Uuid().toString());
    const auto file = folder.getChildFile ("whirligander.log");

    // A folder where the file should be makes the open fail.
    file.createDirectory();
    DevLogWriter writer (file);
    writer.enqueue ("lost");
    // The failed open still empties the queue, so "lost" is gone for good rather than retried.
    writer.flush();
    EXPECT_EQ (writer.getNumQueuedLines(), 0);

    file.deleteRecursively();
    // Once a real file exists, the next flush opens it again and appends after the existing line
    // instead of overwriting it.
    file.replaceWithText ("existing\n", false, false, "\n");
    writer.enqueue ("kept");
    writer.flush();
    EXPECT_EQ (file.loadFileAsString(), "existing\nkept\n");
    folder.deleteRecursively();
}
