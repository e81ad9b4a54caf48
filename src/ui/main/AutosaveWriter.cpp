#include "ui/main/AutosaveWriter.h"
#include "project/LoopFolder.h"

#include <juce_events/juce_events.h>

#include <system_error>

struct AutosaveWriter::Job
{
    int number = 0;
    LoopEngine::ProjectOutline outline;
    juce::File folder;
    Completion onDone;
    Finish finish;
    ProjectFileResult result;
    std::atomic<bool> ended { false };

    // What the folder held when the job started; once it ended, what it holds (nothing known
    // after a failure). The writer takes it back unless it forgot meanwhile.
    WrittenTakes written;
    int timesForgotten = 0;
};

AutosaveWriter::AutosaveWriter (LoopEngine& engineToCopyFrom)
    : engine (engineToCopyFrom)
{
}

AutosaveWriter::~AutosaveWriter()
{
    *alive = false;

    if (thread.joinable())
        thread.join();
}

juce::Result AutosaveWriter::start (LoopEngine::ProjectOutline outline, const juce::File& folder, Completion onDone,
                                    Finish finish)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (job != nullptr)
        return juce::Result::fail ("a write is running");

    if (folder != writtenFolder)
    {
        writtenTakes.clear();
        writtenFolder = folder;
    }

    auto pending = std::make_unique<Job>();
    pending->number = jobsStarted + 1;
    pending->outline = std::move (outline);
    pending->folder = folder;
    pending->onDone = std::move (onDone);
    pending->written = writtenTakes;
    pending->timesForgotten = timesForgotten;
    pending->finish = std::move (finish);

    std::function<void()> run = [this, writing = pending.get(), number = pending->number, stillAlive = alive,
                                 afterWrite = testHooks.afterWrite]
    {
        write (engine, *writing);

        if (writing->result.ok && writing->finish != nullptr)
            writing->finish (writing->result);

        if (afterWrite != nullptr)
            afterWrite();

        writing->ended = true;

        juce::MessageManager::callAsync ([this, number, stillAlive]
        {
            // The writer may be gone by now, or this write's result delivered already by a
            // wait (and another write started since).
            if (*stillAlive && job != nullptr && job->number == number)
                deliver();
        });
    };

    // The job is the writer's only once its thread runs: a thread the system refuses leaves
    // the writer idle, so the next start tries again.
    try
    {
        thread = testHooks.startThread != nullptr ? testHooks.startThread (std::move (run)) : std::thread (std::move (run));
    }
    catch (const std::system_error& e)
    {
        return juce::Result::fail ("could not start a thread: " + juce::String (e.what()));
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("could not start a thread: out of memory");
    }

    job = std::move (pending);
    jobsStarted = job->number;
    return juce::Result::ok();
}

bool AutosaveWriter::hasWriteEnded() const noexcept
{
    return job != nullptr && job->ended.load();
}

void AutosaveWriter::waitUntilDone()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (job != nullptr && testHooks.beforeWait != nullptr)
        testHooks.beforeWait();

    deliver();
}

void AutosaveWriter::deliver()
{
    if (job == nullptr)
        return;

    if (thread.joinable())
        thread.join();

    const auto done = std::move (job);

    if (done->timesForgotten == timesForgotten && done->folder == writtenFolder)
        writtenTakes = std::move (done->written);

    if (done->onDone != nullptr)
        done->onDone (done->result);
}

void AutosaveWriter::forgetWrittenFiles()
{
    JUCE_ASSERT_MESSAGE_THREAD

    writtenTakes.clear();
    ++timesForgotten;
}

void AutosaveWriter::write (LoopEngine& engine, Job& job)
{
    const auto& outline = job.outline;
    const auto& tracks = outline.content.tracks;

    // Each take is copied just before its file is written, into the one buffer the save
    // reuses for every track: a write never holds a second copy of the whole loop, and after
    // the first track the copies go into memory that is mapped already.
    const auto copyTake = [&engine, &outline] (size_t entry, juce::AudioBuffer<float>& audio)
    {
        const auto& track = outline.content.tracks[entry];

        return engine.copyTakeAudio (track.index, outline.takeIds[entry], track.lengthSamples, audio)
                   ? juce::String()
                   : juce::String ("the loop changed while it was saved");
    };

    const auto takeOf = [&outline] (size_t entry, juce::int64 bytes)
    {
        return WrittenTake { outline.takeIds[entry], outline.audioEdits[entry], outline.content.tracks[entry].lengthSamples,
                             outline.content.sampleRate, bytes };
    };

    // A track keeps its WAV when the file holds the take it holds now: what the folder holds
    // afterwards is those, and the WAVs this write puts there.
    WrittenTakes inFolder;

    TrackAudioSaving saving;
    saving.audioOf = copyTake;
    saving.isAlreadyWritten = [&job, &tracks, &takeOf, &inFolder] (size_t entry, const juce::File& wav)
    {
        const auto found = job.written.find (tracks[entry].index);

        if (found == job.written.end())
            return false;

        const auto& was = found->second;
        const auto now = takeOf (entry, was.bytes);
        const auto same = was.takeId == now.takeId && was.audioEdits == now.audioEdits
                       && was.lengthSamples == now.lengthSamples && was.sampleRate == now.sampleRate
                       && wav.existsAsFile() && wav.getSize() == was.bytes;

        if (same)
            inFolder[tracks[entry].index] = was;

        return same;
    };
    saving.onWritten = [&tracks, &takeOf, &inFolder] (size_t entry, juce::int64 bytes)
    {
        inFolder[tracks[entry].index] = takeOf (entry, bytes);
    };

    try
    {
        job.result = saveProjectToFolder (outline.content, job.folder, saving);
    }
    catch (const std::bad_alloc&)
    {
        job.result = {};
        job.result.error = "out of memory while copying the loop";
    }

    // After a failure the folder holds what a stopped save left: nothing of it is relied on.
    job.written = job.result.ok ? std::move (inFolder) : WrittenTakes();
}
