#pragma once

#include <juce_core/juce_core.h>
#include <deque>

//==============================================================================
/** Logs one line: "HH:MM:SS  message" goes to the framework logger, to the list of recent
    lines and to the log file (through the writer thread).

    Any thread but the audio thread: it formats, allocates and takes two short locks.
*/
void writeDevLog (const juce::String& message);

/** The last 300 lines, oldest first. Read it only while holding getRecentLogLock(). */
juce::StringArray& getRecentLogLines();
juce::CriticalSection& getRecentLogLock();

/** The recent lines joined with "\n", taken under the lock. */
juce::String getRecentLogText();

/** The log file: "whirligander.log" in the product's application-data folder. */
juce::File getDevLogFile();

//==============================================================================
/** Appends queued log lines to a file on a low-priority thread, so callers never wait for
    the disk. The process has one, created and started by the first log line.
*/
class DevLogWriter final : private juce::Thread
{
public:
    /** A writer that appends to the given file. It is not started; call start(). */
    explicit DevLogWriter (juce::File targetFile);

    /** Stops the thread (at most 2000 ms) and writes whatever is still queued. */
    ~DevLogWriter() override;

    /** The process's writer, created and started on first use; it lives until the process
        ends or the module is unloaded.
    */
    static DevLogWriter& getInstance();

    /** Starts the writer thread at low priority. */
    void start();

    /** Queues one line (without its line feed). At most kMaxQueuedLines wait; older ones are
        dropped.
    */
    void enqueue (const juce::String& line);

    /** Appends every queued line to the file, each followed by "\n", without carriage returns. */
    void flush();

    /** Lines waiting to be written. */
    int getNumQueuedLines() const;

    static constexpr int kMaxQueuedLines = 4096;

private:
    void run() override;

    const juce::File file;
    juce::CriticalSection queueLock;
    std::deque<juce::String> queue;
    juce::WaitableEvent wakeUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevLogWriter)
};
