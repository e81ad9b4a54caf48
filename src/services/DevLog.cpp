#include "services/DevLog.h"
#include "services/AppSettings.h"
#include "services/FolderCreation.h"

namespace
{
    constexpr int kMaxRecentLines = 300;
}

//==============================================================================
juce::StringArray& getRecentLogLines()
{
    static juce::StringArray lines;
    return lines;
}

juce::CriticalSection& getRecentLogLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String getRecentLogText()
{
    const juce::ScopedLock sl (getRecentLogLock());
    return getRecentLogLines().joinIntoString ("\n");
}

juce::File getDevLogFile()
{
    return getProductDataFolder().getChildFile ("whirligander.log");
}

void writeDevLog (const juce::String& message)
{
    const auto line = juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "  " + message;

    juce::Logger::writeToLog (line);

    {
        const juce::ScopedLock sl (getRecentLogLock());
        auto& lines = getRecentLogLines();
        lines.add (line);

        if (lines.size() > kMaxRecentLines)
            lines.removeRange (0, lines.size() - kMaxRecentLines);
    }

    DevLogWriter::getInstance().enqueue (line);
}

//==============================================================================
DevLogWriter::DevLogWriter (juce::File targetFile)
    : juce::Thread ("DevLogWriter"),
      file (std::move (targetFile))
{
}

DevLogWriter::~DevLogWriter()
{
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread (2000);
    flush();
}

DevLogWriter& DevLogWriter::getInstance()
{
    static DevLogWriter& writer = []() -> DevLogWriter&
    {
        // JUCE keeps its per-thread bookkeeping in a static that the first thread to ask for it
        // creates. Asking here, before the writer exists, makes that static outlive the writer,
        // which is stopped at exit while its thread may only just be starting.
        juce::ignoreUnused (juce::Thread::getCurrentThread());

        static DevLogWriter instance (getDevLogFile());
        instance.start();
        return instance;
    }();

    return writer;
}

void DevLogWriter::start()
{
    startThread (juce::Thread::Priority::low);
}

void DevLogWriter::enqueue (const juce::String& line)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back (line);

        while (queue.size() > (size_t) kMaxQueuedLines)
            queue.pop_front();
    }

    wakeUp.signal();
}

int DevLogWriter::getNumQueuedLines() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) queue.size();
}

void DevLogWriter::flush()
{
    std::deque<juce::String> lines;

    {
        const juce::ScopedLock sl (queueLock);
        lines.swap (queue);
    }

    if (lines.empty())
        return;

    createFolder (file.getParentDirectory());

    juce::String text;
    for (const auto& line : lines)
        text << line << "\n";

    juce::FileOutputStream out (file, 16384);

    if (! out.openedOk())
        return; // the lines of this pass are lost; the next pass tries again

    const auto utf8 = text.toUTF8();
    const auto* bytes = utf8.getAddress();
    const auto numBytes = utf8.sizeInBytes() - 1;

    // Lines are written verbatim except for carriage returns, so the file has plain "\n"
    // line ends whatever the messages contain.
    for (size_t start = 0; start < numBytes;)
    {
        auto end = start;
        while (end < numBytes && bytes[end] != '\r')
            ++end;

        out.write (bytes + start, end - start);
        start = end + 1;
    }
}

void DevLogWriter::run()
{
    while (! threadShouldExit())
    {
        wakeUp.wait (1000);
        flush();
    }
}
