#include "ui/main/AutosaveWriter.h"
#include "project/LoopFolder.h"

#include <juce_events/juce_events.h>

struct AutosaveWriter::Job
{
    int number = 0;
    LoopEngine::ProjectOutline outline;
    juce::File folder;
    Completion onDone;
    ProjectFileResult result;
    std::atomic<bool> ended { false };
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

bool AutosaveWriter::start (LoopEngine::ProjectOutline outline, const juce::File& folder, Completion onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (job != nullptr)
        return false;

    job = std::make_unique<Job>();
    job->number = ++jobsStarted;
    job->outline = std::move (outline);
    job->folder = folder;
    job->onDone = std::move (onDone);

    thread = std::thread ([this, writing = job.get(), number = job->number, stillAlive = alive]
    {
        write (engine, *writing);
        writing->ended = true;

        juce::MessageManager::callAsync ([this, number, stillAlive]
        {
            // The writer may be gone by now, or this write's result delivered already by a
            // wait (and another write started since).
            if (*stillAlive && job != nullptr && job->number == number)
                deliver();
        });
    });

    return true;
}

bool AutosaveWriter::hasWriteEnded() const noexcept
{
    return job != nullptr && job->ended.load();
}

void AutosaveWriter::waitUntilDone()
{
    JUCE_ASSERT_MESSAGE_THREAD
    deliver();
}

void AutosaveWriter::deliver()
{
    if (job == nullptr)
        return;

    if (thread.joinable())
        thread.join();

    const auto done = std::move (job);

    if (done->onDone != nullptr)
        done->onDone (done->result);
}

void AutosaveWriter::write (LoopEngine& engine, Job& job)
{
    const auto& outline = job.outline;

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

    try
    {
        job.result = saveProjectToFolder (outline.content, job.folder, copyTake);
    }
    catch (const std::bad_alloc&)
    {
        job.result = {};
        job.result.error = "out of memory while copying the loop";
    }
}
