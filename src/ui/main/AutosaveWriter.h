#pragma once

#include "engine/LoopEngine.h"
#include "project/ProjectRecords.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

//==============================================================================
/**
    Writes the stand-alone looper's autosaves (the scratch loop in place, a named loop's
    recovery copy) on a thread of their own, one at a time, so the window never waits for the
    disk.

    The message thread hands over an outline of the loop (LoopEngine::makeProjectOutline: the
    tracks' settings and MIDI, and which take each holds), which is quick to take however long
    the loops are. The writer copies each take's audio from the engine chunk by chunk, while
    the track still holds that take, just before it writes the track's file, one track at a
    time. A track that was cleared,
    replaced or removed meanwhile fails the write ("the loop changed while it was saved"): the
    next autosave writes the loop as it is then.

    The result reaches the message thread once: by a posted message, or at once when the
    message thread waits for the write. Destroying the writer waits for a running write and
    drops its result.
*/
class AutosaveWriter
{
public:
    /** Called on the message thread with the write's result. */
    using Completion = std::function<void (const ProjectFileResult&)>;

    explicit AutosaveWriter (LoopEngine& engineToCopyFrom);
    ~AutosaveWriter();

    /** Starts writing the loop into folder. False, and nothing started, while a write runs.
        Message thread.
    */
    bool start (LoopEngine::ProjectOutline outline, const juce::File& folder, Completion onDone);

    /** True from start() until the result has been delivered. Message thread. */
    bool isWriting() const noexcept     { return job != nullptr; }

    /** True once the running write has ended on its thread, before its result is delivered.
        Message thread.
    */
    bool hasWriteEnded() const noexcept;

    /** Waits for a running write to end and delivers its result now. Message thread. */
    void waitUntilDone();

private:
    struct Job;

    void deliver();
    static void write (LoopEngine& engine, Job& job);

    LoopEngine& engine;
    std::unique_ptr<Job> job;
    int jobsStarted = 0;
    std::thread thread;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AutosaveWriter)
};
