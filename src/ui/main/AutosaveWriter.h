#pragma once

#include "engine/LoopEngine.h"
#include "project/ProjectRecords.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

//==============================================================================
/**
    Writes the stand-alone looper's autosaves (the scratch loop in place, a named loop's
    recovery copy) on a thread of their own, one at a time, so the window never waits for the
    disk. The window's own saves (Save, Save as, export and share) go through a writer of
    their own in the same way.

    The message thread hands over an outline of the loop (LoopEngine::makeProjectOutline: the
    tracks' settings and MIDI, and which take each holds), which is quick to take however long
    the loops are. The writer copies each take's audio from the engine chunk by chunk, while
    the track still holds that take, just before it writes the track's file, one track at a
    time. A track that was cleared,
    replaced or removed meanwhile fails the write ("the loop changed while it was saved"): the
    next autosave writes the loop as it is then.

    A write into the folder the last one went to leaves each track's WAV as it is when it
    holds the take the writer put there (same take, with the same edits, length and sample
    rate), and the file is there with the size written: a mute rewrites project.xml alone.
    What was written is forgotten whenever the folder may have changed under the writer: a
    write into another folder, a failed write, a stopped save found in the folder, or
    forgetWrittenFiles().

    The result reaches the message thread once: by a posted message, or at once when the
    message thread waits for the write. Destroying the writer waits for a running write and
    drops its result.
*/
class AutosaveWriter
{
public:
    /** Called on the message thread with the write's result. */
    using Completion = std::function<void (const ProjectFileResult&)>;

    /** Runs on the write's thread once the folder is written, before the result is handed
        back; it may turn the result into a failure (a share zips the written folder here).
    */
    using Finish = std::function<void (ProjectFileResult&)>;

    explicit AutosaveWriter (LoopEngine& engineToCopyFrom);
    ~AutosaveWriter();

    /** Starts writing the loop into folder. Fails, with nothing started, while a write runs
        or when no thread can be started for it (the error says which); the caller may try
        again later. Message thread.
    */
    juce::Result start (LoopEngine::ProjectOutline outline, const juce::File& folder, Completion onDone,
                        Finish finish = {});

    /** True from start() until the result has been delivered. Message thread. */
    bool isWriting() const noexcept     { return job != nullptr; }

    /** True once the running write has ended on its thread, before its result is delivered.
        The result comes by a posted message; a caller that runs the window's work itself,
        with no message loop to deliver it (a benchmark timing the ticks a write overlaps),
        goes on until this is true and then collects the result with waitUntilDone(), which
        then no longer blocks. Message thread.
    */
    bool hasWriteEnded() const noexcept;

    /** Waits for a running write to end and delivers its result now. Message thread. */
    void waitUntilDone();

    /** Forgets which takes are in the folder written last, so the next write writes every
        track: for a caller that changed, moved or deleted that folder. Message thread.
    */
    void forgetWrittenFiles();

    /** Seams for tests, all empty in the looper. */
    struct TestHooks
    {
        /** Starts the write's thread in place of std::thread; it may throw as std::thread does. */
        std::function<std::thread (std::function<void()>)> startThread;

        /** Runs on the write's thread once the folder is written, before the result is handed
            back: a test holds a write there.
        */
        std::function<void()> afterWrite;

        /** Runs on the message thread when waitUntilDone is about to wait for a running write. */
        std::function<void()> beforeWait;
    };

    TestHooks testHooks;

private:
    /** A take the writer put into its folder, as the track's WAV there. */
    struct WrittenTake
    {
        juce::int64 takeId = 0;
        juce::uint32 audioEdits = 0;
        int lengthSamples = 0;
        double sampleRate = 0.0;
        juce::int64 bytes = 0;
    };

    using WrittenTakes = std::map<int, WrittenTake>;   // by track index

    struct Job;

    void deliver();
    static void write (LoopEngine& engine, Job& job);

    LoopEngine& engine;
    std::unique_ptr<Job> job;
    int jobsStarted = 0;
    juce::File writtenFolder;
    WrittenTakes writtenTakes;
    int timesForgotten = 0;
    std::thread thread;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AutosaveWriter)
};
