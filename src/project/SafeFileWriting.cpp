#include "project/SafeFileWriting.h"

std::unique_ptr<juce::FileOutputStream> openFileForOverwrite (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

    if (stream->failedToOpen())
        return nullptr;

    stream->setPosition (0);

    if (stream->truncate().failed())
        return nullptr;

    return stream;
}

bool finishFileStream (juce::FileOutputStream& stream)
{
    stream.flush();
    return stream.getStatus().wasOk();
}

//==============================================================================
StagedFileSet::~StagedFileSet() = default;

juce::File StagedFileSet::getStagingFile (const juce::File& target)
{
    Entry entry;
    entry.target = target;
    entry.staged = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    const auto file = entry.staged->getFile();
    entries.push_back (std::move (entry));
    return file;
}

bool StagedFileSet::commit (juce::File& failedTarget)
{
    for (auto& entry : entries)
    {
        bool ok = ! entry.target.isDirectory();

        if (ok && entry.target.existsAsFile())
        {
            entry.setAside = std::make_unique<juce::TemporaryFile> (entry.target, juce::TemporaryFile::useHiddenFile);
            ok = entry.target.moveFileTo (entry.setAside->getFile());

            if (! ok)
                entry.setAside.reset();
        }

        if (ok)
            ok = entry.staged->getFile().moveFileTo (entry.target);

        if (! ok)
        {
            if (entry.setAside != nullptr)
                entry.setAside->getFile().moveFileTo (entry.target);

            entry.setAside.reset();
            failedTarget = entry.target;
            rollBack();
            return false;
        }

        entry.placed = true;
    }

    return true;
}

void StagedFileSet::rollBack()
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (! it->placed)
            continue;

        if (it->setAside != nullptr)
            it->setAside->getFile().moveFileTo (it->target);
        else
            it->target.deleteFile();

        it->placed = false;
    }
}
