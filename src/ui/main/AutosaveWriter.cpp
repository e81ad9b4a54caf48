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
    auto& content = job.outline.content;

    try
    {
        for (size_t i = 0; i < content.tracks.size(); ++i)
        {
            auto& track = content.tracks[i];

            if (! engine.copyTakeAudio (track.index, job.outline.takeIds[i], track.lengthSamples, track.audio))
            {
                job.result.error = "the loop changed while it was saved";
                return;
            }
        }

        job.result = saveProjectToFolder (content, job.folder);
    }
    catch (const std::bad_alloc&)
    {
        job.result = {};
        job.result.error = "out of memory while copying the loop";
    }
}
