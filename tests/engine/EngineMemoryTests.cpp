#include <gtest/gtest.h>
#include "audio/WhirliganderAudioProcessor.h"
#include "engine/LoopEngine.h"
#include "project/AudioSidecar.h"
#include "project/ProjectXml.h"
#include "project/StateArchive.h"
#include "services/DevLog.h"
#include "support/LoopFixtures.h"

#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define WHIRLIGANDER_TEST_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define WHIRLIGANDER_TEST_SANITIZED 1
 #endif
#endif

using namespace LoopFixtures;

namespace
{
    constexpr double kRate = 48000.0;

    struct PreparedEngine
    {
        explicit PreparedEngine (int tracks)
        {
            engine.prepare (kRate, 512, 2);
            engine.setTrackCount (tracks);
            engine.prepareLoopBuffers (false);
        }

        LoopEngine engine;
    };

    /** A state archive holding only a project.xml that declares trackCount tracks of
        lengthSamples each, none with its audio: the reader makes silent loops of that length.
    */
    juce::MemoryBlock makeStateDeclaring (int trackCount, int lengthSamples)
    {
        ProjectContent content;
        content.trackCount = trackCount;
        content.sampleRate = kRate;

        for (int i = 0; i < trackCount; ++i)
        {
            TrackContent track;
            track.index = i;
            track.lengthSamples = lengthSamples;
            content.tracks.push_back (std::move (track));
        }

        juce::MemoryBlock xml;
        encodeProjectXml (content, xml);

        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (xml, true), 9, "project/project.xml", juce::Time::getCurrentTime());

        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        builder.writeToStream (out, nullptr);
        out.flush();
        return blob;
    }

    /** Bytes the engine's loop buffers and layers hold now. */
    juce::int64 loopBytesHeld (LoopEngine& engine)
    {
        const juce::ScopedLock sl (engine.lock);
        juce::int64 bytes = 0;

        for (int i = 0; i < engine.getNumTracks(); ++i)
        {
            const auto& t = engine.getTrack (i);
            bytes += (juce::int64) t.loopBuffer.getNumChannels() * t.loopBuffer.getNumSamples() * 4;
            bytes += (juce::int64) t.overdubLayer.getNumChannels() * t.overdubLayer.getNumSamples() * 4;
        }

        return bytes;
    }

    void expectLoopKept (LoopEngine& engine, int tracks, int length)
    {
        ASSERT_EQ (engine.getNumTracks(), tracks);
        auto& track = engine.getTrack (0);
        EXPECT_EQ (track.state.load(), (int) LoopEngine::Playing);
        EXPECT_EQ (track.lengthSamples.load(), length);
        EXPECT_EQ (track.loopBuffer.getSample (1, length - 1), loopSample (1, 1, length - 1));
    }
}

//==============================================================================
TEST (EngineMemory, TheDefaultBudgetIsHalfTheMachineAtMostWhatTheLargestArchiveNeeds)
{
    const auto budget = LoopEngine::getDefaultLoopMemoryBudget();
    const auto physical = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;

    EXPECT_GT (budget, 0);
    EXPECT_LE (budget, physical / 2);
    EXPECT_LE (budget, (juce::int64) 0x7fffffff / 3 * 4 * 2);
    EXPECT_EQ (LoopEngine().loopMemoryBudgetBytes.load(), budget);
}

TEST (EngineMemory, AStateThatWouldNotFitIsRefusedBeforeAnythingIsAllocatedAndTheLoopKept)
{
    // A tiny archive declaring 128 ten-minute tracks with their audio missing would ask for
    // about 59 GB of silent loops.
    const auto blob = makeStateDeclaring (128, (int) kRate * 600);
    EXPECT_LT (blob.getSize(), 4096u);

    {
        PreparedEngine p (2);
        giveLoop (p.engine, 0, 4800, 1);

        EXPECT_FALSE (p.engine.loadState (blob));
        expectLoopKept (p.engine, 2, 4800);
        EXPECT_TRUE (getRecentLogText().contains ("State not loaded: the loop needs ")) << getRecentLogText();
        EXPECT_TRUE (getRecentLogText().contains (" MB of memory, more than the ")) << getRecentLogText();
    }

    {
        // The same through the host's restore.
        WhirliganderAudioProcessor processor;
        processor.getEngine().setTrackCount (2);
        processor.prepareToPlay (kRate, 512);
        giveLoop (processor.getEngine(), 0, 4800, 1);

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        expectLoopKept (processor.getEngine(), 2, 4800);
    }
}

TEST (EngineMemory, AStateWithItsAudioMissingGetsSilentLoopsAndSaysSoPerTrack)
{
    PreparedEngine p (1);
    ASSERT_TRUE (p.engine.loadState (makeStateDeclaring (2, 4800)));

    EXPECT_EQ (p.engine.getTrack (1).lengthSamples.load(), 4800);
    const auto log = getRecentLogText();
    EXPECT_TRUE (log.contains ("State load: audio of track 2 not restored (missing ")) << log;
    EXPECT_TRUE (log.contains ("track-02.wav), silent loop of 4800 samples instead")) << log;
}

TEST (EngineMemory, TheEstimateBoundsWhatARestoreAllocatesAndTheBudgetIsInclusive)
{
    PreparedEngine source (4);
    giveLoop (source.engine, 0, 48000 * 40, 1);     // longer than a new buffer's 30 s
    giveLoop (source.engine, 2, 7000, 2);
    juce::MemoryBlock blob;
    source.engine.saveState (blob);
    ASSERT_FALSE (blob.isEmpty());

    ScopedTemporaryFolder temp;
    ProjectDescription description;
    juce::File projectFolder;
    juce::String error;
    ASSERT_TRUE (readStateZip (blob.getData(), (int) blob.getSize(), temp.folder.getChildFile ("work"),
                               description, projectFolder, error)) << error;

    PreparedEngine p (1);
    giveLoop (p.engine, 0, 4800, 1);
    const auto estimate = p.engine.estimateProjectMemory (description, projectFolder);

    p.engine.loopMemoryBudgetBytes = estimate - 1;
    EXPECT_FALSE (p.engine.applyProject (description, projectFolder, &error));
    EXPECT_TRUE (error.startsWith ("the loop needs ")) << error;
    expectLoopKept (p.engine, 1, 4800);

    p.engine.loopMemoryBudgetBytes = estimate;
    ASSERT_TRUE (p.engine.applyProject (description, projectFolder));
    EXPECT_EQ (p.engine.getTrack (0).lengthSamples.load(), 48000 * 40);

    // Four tracks of loop and layer, the first 40 s long, and the largest file read at once.
    const auto held = loopBytesHeld (p.engine);
    EXPECT_EQ (held, (juce::int64) (48000 * 40 + 3 * 48000 * 30) * 2 * 2 * 4);
    EXPECT_GE (estimate, held);
    EXPECT_LE (estimate, held + (juce::int64) 48000 * 40 * 2 * 4) << "no more than the largest read above it";
}

//==============================================================================
#if ! WHIRLIGANDER_TEST_SANITIZED

namespace
{
    juce::int64 addressSpaceInUse()
    {
        std::ifstream statm ("/proc/self/statm");
        juce::int64 pages = 0;
        statm >> pages;
        return pages * (juce::int64) sysconf (_SC_PAGESIZE);
    }

    /** Runs in a child process whose address space ends a little above what it uses now, so
        that a large allocation really fails. Exits with 0 when every failure was reported and
        survived, and with the number of the first broken expectation otherwise.
    */
    [[noreturn]] void runWithMemoryRunningOut()
    {
        PreparedEngine p (2);
        auto& engine = p.engine;
        giveLoop (engine, 0, 4800, 1);
        const auto blob = makeStateDeclaring (16, (int) kRate * 600);

        // Room for one new track (23 MB) but not for a doubled 30 s buffer (46 MB).
        const rlimit limit { (rlim_t) (addressSpaceInUse() + 32 * 1024 * 1024), RLIM_INFINITY };
        setrlimit (RLIMIT_AS, &limit);

        // A restore past the (lifted) budget: its 3.7 GB of silent loops cannot be had.
        engine.loopMemoryBudgetBytes = std::numeric_limits<juce::int64>::max();

        if (engine.loadState (blob))
            std::_Exit (1);

        if (engine.getNumTracks() != 2 || engine.getTrack (0).lengthSamples.load() != 4800)
            std::_Exit (2);

        // More tracks than there is memory for: as many as fit are added.
        engine.setTrackCount (100);

        if (engine.getNumTracks() < 2 || engine.getNumTracks() >= 100)
            std::_Exit (3);

        engine.setTrackCount (2);

        // A recording that asks for twice its 30 s buffer.
        auto& recording = engine.getTrack (1);
        recording.state = LoopEngine::Recording;
        recording.recordPosition = engine.getInitialLoopSamples() - 10;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            recording.growRequest = true;
            engine.growTrackBuffers();
        }

        if (recording.loopBuffer.getNumSamples() != engine.getInitialLoopSamples())
            std::_Exit (4);

        const auto log = getRecentLogText();

        if (! log.contains ("State not loaded: out of memory")
            || ! log.contains ("not added: out of memory")
            || log.indexOf ("Track 2: loop buffer not grown beyond") < 0
            || log.indexOf ("Track 2: loop buffer not grown beyond") != log.lastIndexOf ("Track 2: loop buffer not grown beyond"))
            std::_Exit (5);

        std::_Exit (0);
    }
}

TEST (EngineMemoryDeathTest, RestoresTrackCountsAndGrowthThatRunOutOfMemoryAreReportedNotFatal)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (runWithMemoryRunningOut(), ::testing::ExitedWithCode (0), "");
}

#endif
