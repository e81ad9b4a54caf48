#include <gtest/gtest.h>
#include "project/AudioSidecar.h"
#include "project/ProjectXml.h"
#include "support/TemporaryHome.h"
#include "ui/X11TestClient.h"
#include "ui/XvfbDisplay.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The stand-alone looper as a musician uses it: the real program, its window on the test's own
// X display, its audio on ALSA's default device, keys sent by xdotool and the close request a
// window manager sends.
namespace
{
    constexpr int kEventTimeoutMs = 60000;

    /** ALSA's null device as the home's default, paced like a sound card: whatever is opened is
        converted to 48 kHz stereo floats and written into a FIFO, which a thread of the test
        empties at that rate, so the program's audio callback runs in real time.
    */
    class PacedNullAudio
    {
    public:
        explicit PacedNullAudio (const juce::File& home)
            : fifo (home.getChildFile ("playback.fifo"))
        {
            mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
            home.getChildFile (".asoundrc").replaceWithText (
                "pcm.!default {\n"
                "    type plug\n"
                "    slave { pcm \"paced\" format FLOAT_LE channels 2 rate 48000 }\n"
                "}\n"
                "pcm.paced {\n"
                "    type file\n"
                "    slave.pcm \"null\"\n"
                "    file \"" + fifo.getFullPathName() + "\"\n"
                "    format \"raw\"\n"
                "}\n");

            reader = std::thread ([this] { readInRealTime(); });
        }

        ~PacedNullAudio()
        {
            stopping = true;

            // A reader waiting for the next program to open the device is let go.
            const auto wake = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (wake >= 0)
                close (wake);

            reader.join();
        }

    private:
        void readInRealTime()
        {
            constexpr double kBytesPerSecond = 48000.0 * 2 * sizeof (float);
            char buffer[4096];

            while (! stopping)
            {
                const auto fd = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY);

                if (fd < 0)
                    return;

                const auto start = juce::Time::getMillisecondCounterHiRes();
                double bytes = 0.0;

                for (ssize_t n; (n = read (fd, buffer, sizeof (buffer))) > 0;)
                {
                    bytes += (double) n;
                    const auto dueMs = start + bytes * 1000.0 / kBytesPerSecond;
                    const auto aheadMs = dueMs - juce::Time::getMillisecondCounterHiRes();

                    // The device's own clock: the program may not run ahead of real time.
                    if (aheadMs > 1.0)
                        juce::Thread::sleep ((int) aheadMs);
                }

                close (fd);
            }
        }

        juce::File fifo;
        std::atomic<bool> stopping { false };
        std::thread reader;
    };

    /** Runs a command to its end; true when it succeeded, with its output when asked. */
    bool run (const juce::StringArray& command, juce::String* output = nullptr)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return false;

        const auto text = process.readAllProcessOutput();

        if (output != nullptr)
            *output = text;

        return process.getExitCode() == 0;
    }

    /** The id of a visible window titled title, or 0 when none shows. */
    juce::uint64 findWindowTitled (const juce::String& title)
    {
        juce::String found;

        if (! run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title.replace ("?", "\\?") + "$" }, &found))
            return 0;

        return (juce::uint64) found.trim().upToFirstOccurrenceOf ("\n", false, false).getLargeIntValue();
    }

    //==============================================================================
    /** One run of the stand-alone looper, in the current home, with its window found: the
        first looper window that is not otherRunsWindow (the window of a looper already running).
    */
    class Looper
    {
    public:
        /** Starts the program, through the launcher's command line when one is given. */
        Looper (const juce::File& home, X11TestClient& windowManagerToUse, juce::StringArray launcher = {},
                const juce::String& otherRunsWindow = {})
            : log (home.getChildFile (".config/Whirligander/whirligander.log")), windowManager (windowManagerToUse),
              firstLine (countLogLines()), windowOfAnotherRun (otherRunsWindow)
        {
            launcher.add (WHIRLIGANDER_APP);

            // The program's output goes nowhere: nothing reads it, and a full pipe would stop it.
            started = process.start (launcher, 0);

            if (started)
                windowId = findOwnWindow();
        }

        ~Looper()
        {
            if (process.isRunning())
                process.kill();
        }

        bool isRunning() const        { return started && windowId.isNotEmpty(); }

        const juce::String& getWindowId() const noexcept  { return windowId; }

        /** Waits for a line of the developer log holding one of the texts, written by this run
            after the line count given; the text found, or an empty one when none came in time.
        */
        juce::String waitForLogLine (const juce::StringArray& texts, int afterLine = 0) const
        {
            afterLine = juce::jmax (afterLine, firstLine);
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventTimeoutMs;

            while (juce::Time::getMillisecondCounter() < deadline)
            {
                juce::StringArray lines;
                lines.addLines (log.loadFileAsString());

                for (int i = afterLine; i < lines.size(); ++i)
                    for (const auto& text : texts)
                        if (lines[i].contains (text))
                            return text;

                juce::Thread::sleep (20);
            }

            return {};
        }

        bool waitForLogLine (const juce::String& text, int afterLine = 0) const
        {
            return waitForLogLine (juce::StringArray { text }, afterLine).isNotEmpty();
        }

        /** The end of this run's log, to show what happened when a step fails. */
        juce::String describe() const
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            lines.removeRange (0, juce::jmax (firstLine, lines.size() - 12));
            return "\nThe looper's log, last lines:\n" + lines.joinIntoString ("\n");
        }

        /** The log's complete lines so far (each ends with a line feed). */
        int countLogLines() const
        {
            return log.loadFileAsString().retainCharacters ("\n").length();
        }

        /** True once the window has the keys, as it does when it is first shown. */
        bool waitForKeys() const
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventTimeoutMs;

            for (juce::String focused; juce::Time::getMillisecondCounter() < deadline; juce::Thread::sleep (20))
                if (run ({ "xdotool", "getwindowfocus" }, &focused) && focused.trim() == windowId)
                    return true;

            return false;
        }

        /** A key pressed and released, as xdotool names it ("1", "q", "ctrl+s"). */
        bool press (const juce::String& key) const
        {
            return run ({ "xdotool", "key", key });
        }

        /** Closes the window as its close button would, and waits for the program to end. */
        bool quit()
        {
            // Looked up again: a window of the same name that the program showed for a moment
            // while starting may have been the one found first.
            if (const auto window = findOwnWindow(); window.isNotEmpty())
                windowId = window;

            return windowManager.requestClose ((juce::uint64) windowId.getLargeIntValue()) && process.waitForProcessToFinish (kEventTimeoutMs)
                   && process.getExitCode() == 0;
        }

        /** Asks the window to close, as its close button does, without waiting for the end. */
        bool requestClose()
        {
            return windowManager.requestClose ((juce::uint64) windowId.getLargeIntValue());
        }

        /** Waits for a window titled title (a question the program asks) to show; its id, or
            0 when the program ended (or the time ran out) first.
        */
        juce::uint64 waitForWindowTitled (const juce::String& title) const
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventTimeoutMs;

            for (; juce::Time::getMillisecondCounter() < deadline && process.isRunning(); juce::Thread::sleep (20))
                if (const auto window = findWindowTitled (title); window != 0)
                    return window;

            return 0;
        }

        /** Waits until no window titled title shows; false when one still does at the deadline. */
        bool waitForNoWindowTitled (const juce::String& title) const
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventTimeoutMs;

            for (; juce::Time::getMillisecondCounter() < deadline; juce::Thread::sleep (20))
                if (findWindowTitled (title) == 0)
                    return true;

            return false;
        }

        /** True while the program runs. */
        bool isStillRunning()        { return process.isRunning(); }

        /** Waits for the program to end; true when it ended well. */
        bool waitForTheEnd()
        {
            return process.waitForProcessToFinish (kEventTimeoutMs) && process.getExitCode() == 0;
        }

        /** Sends the program a signal, as kill, a logout or a shutdown does, and waits for it to
            end; true when it ended well.
        */
        bool endBySignal (int signal)
        {
            juce::String pid;

            if (! run ({ "xdotool", "getwindowpid", windowId }, &pid) || pid.trim().getIntValue() <= 0)
                return false;

            return ::kill ((pid_t) pid.trim().getIntValue(), signal) == 0 && process.waitForProcessToFinish (kEventTimeoutMs)
                   && process.getExitCode() == 0;
        }

    private:
        /** The first visible looper window that is not the other run's, or empty when none
            shows before the deadline.
        */
        juce::String findOwnWindow()
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventTimeoutMs;

            for (juce::String found; process.isRunning() && juce::Time::getMillisecondCounter() < deadline; juce::Thread::sleep (20))
            {
                // A search fails when a window it came across went away meanwhile (a start
                // that ended at once, say): that is no answer, so it is asked again.
                juce::StringArray windows;

                if (run ({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Whirligander$" }, &found))
                    windows.addLines (found.trim());

                windows.removeString (windowOfAnotherRun);

                if (windows[0].isNotEmpty())
                    return windows[0];
            }

            return {};
        }

        juce::File log;
        X11TestClient& windowManager;
        int firstLine = 0;
        juce::String windowOfAnotherRun;
        juce::ChildProcess process;
        bool started = false;
        juce::String windowId;
    };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** Records a take on track 1 of a looper just started, with the pads playing into it. */
    void recordATake (Looper& looper)
    {
        ASSERT_TRUE (looper.isRunning()) << looper.describe();
        ASSERT_TRUE (looper.waitForLogLine ("Audio callback registered")) << looper.describe();
        ASSERT_TRUE (looper.waitForKeys()) << looper.describe();

        // Track 1 is armed (or starts recording) by its key, the pads play into it (and start
        // it when it waits), and the next press closes the loop; a press before the shortest
        // loop is ignored, so the loop is closed once it is long enough.
        const auto beforeTake = looper.countLogLines();
        ASSERT_TRUE (looper.press ("1")) << looper.describe();
        ASSERT_TRUE (looper.waitForLogLine ({ "Loop 1: armed, waiting for loop start", "Loop 1: recording started" },
                                            beforeTake).isNotEmpty()) << looper.describe();
        ASSERT_TRUE (looper.press ("q")) << looper.describe();
        ASSERT_TRUE (looper.waitForLogLine ("Loop 1: recording started", beforeTake)) << looper.describe();
        ASSERT_TRUE (looper.press ("w")) << looper.describe();

        for (juce::String answer; answer != "Loop 1: playback started";)
        {
            const auto before = looper.countLogLines();
            ASSERT_TRUE (looper.press ("1")) << looper.describe();
            answer = looper.waitForLogLine ({ "Loop 1: playback started", "Loop 1: press ignored, recording is too short" },
                                            before);
            ASSERT_TRUE (answer.isNotEmpty()) << looper.describe();
        }
    }

    /** The scratch loop holds one take on track 1, with the pads in it; its WAV file's bytes. */
    juce::MemoryBlock expectTheTakeIn (const juce::File& scratch)
    {
        const auto take = readProjectFile (scratch.getChildFile ("project.xml"), 2);
        EXPECT_TRUE (take.ok) << "the take is saved: " << take.error;

        if (take.tracks.size() != 1)
        {
            ADD_FAILURE() << "one take expected, found " << take.tracks.size();
            return {};
        }

        EXPECT_EQ (take.tracks[0].index, 0);
        const auto wav = scratch.getChildFile (take.tracks[0].file);
        juce::AudioBuffer<float> recorded;
        juce::String error;
        EXPECT_TRUE (readAudioSidecar (wav, 1 << 24, take.tracks[0].lengthSamples, recorded, error)) << error;
        EXPECT_GT (recorded.getMagnitude (0, recorded.getNumSamples()), 0.01f) << "the pads are in the take";
        return bytesOf (wav);
    }

}

/** The test's own X display and xdotool, and what a window manager would give the program:
    the window protocols and a close button.
*/
class StandaloneApplication : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::getShared().isRunning())
            GTEST_SKIP() << "No X display: " << XvfbDisplay::getShared().getProblem();

        if (! run ({ "xdotool", "version" }))
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it)";

        windowManager = std::make_unique<X11TestClient>();
        ASSERT_TRUE (windowManager->isConnected())
            << "cannot connect to " << juce::SystemStats::getEnvironmentVariable ("DISPLAY", "(no display)");
    }

    std::unique_ptr<X11TestClient> windowManager;
};

//==============================================================================
TEST_F (StandaloneApplication, ATakeRecordedJustBeforeQuittingIsThereAtTheNextStart)
{
    TemporaryHome home;
    PacedNullAudio audio (home.getFolder());
    const auto scratch = home.getProductFolder().getChildFile ("Loops").getSiblingFile ("scratch");
    const auto project = scratch.getChildFile ("project.xml");

    {
        Looper looper (home.getFolder(), *windowManager);
        ASSERT_NO_FATAL_FAILURE (recordATake (looper));

        // At once: the next autosave tick is up to fifteen seconds away.
        ASSERT_TRUE (looper.quit()) << looper.describe();
    }

    const auto savedAtQuit = expectTheTakeIn (scratch);
    ASSERT_FALSE (testing::Test::HasFailure());

    {
        // The next start reopens the take; saved again, it gives the very same file.
        Looper looper (home.getFolder(), *windowManager);
        ASSERT_TRUE (looper.isRunning()) << looper.describe();
        ASSERT_TRUE (looper.waitForLogLine ("Loaded project " + project.getFullPathName() + " with 2 track(s), 1 loop(s)"))
            << looper.describe();
        ASSERT_TRUE (looper.waitForLogLine ("Audio callback registered")) << looper.describe();
        ASSERT_TRUE (looper.waitForKeys()) << looper.describe();
        ASSERT_TRUE (looper.press ("ctrl+s")) << looper.describe();
        ASSERT_TRUE (looper.waitForLogLine ("Saved 1 loop(s) to " + scratch.getFullPathName())) << looper.describe();
        ASSERT_TRUE (looper.quit()) << looper.describe();
    }

    EXPECT_EQ (bytesOf (scratch.getChildFile ("track-01.wav")), savedAtQuit) << "the take that came back is the one recorded";
}

TEST_F (StandaloneApplication, AKillLogoutOrShutdownQuitsWithTheLastAutosave)
{
    // kill sends SIGTERM; a logout or a shutdown sends SIGHUP or SIGTERM.
    for (const auto signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        TemporaryHome home;
        PacedNullAudio audio (home.getFolder());

        {
            Looper looper (home.getFolder(), *windowManager);
            ASSERT_NO_FATAL_FAILURE (recordATake (looper));
            ASSERT_TRUE (looper.endBySignal (signal)) << looper.describe();
        }

        expectTheTakeIn (home.getProductFolder().getChildFile ("scratch"));
    }
}

TEST_F (StandaloneApplication, ASecondStartOnTheSameSettingsEndsAtOnceAndSaysSoAnotherHomeRunsItsOwn)
{
    TemporaryHome home;
    PacedNullAudio audio (home.getFolder());
    Looper first (home.getFolder(), *windowManager);
    ASSERT_TRUE (first.isRunning()) << first.describe();
    ASSERT_TRUE (first.waitForLogLine ("Audio callback registered")) << first.describe();

    {
        // Nothing is asked of it: a start that opened a window would wait, and not end.
        juce::ChildProcess second;
        ASSERT_TRUE (second.start (juce::StringArray { WHIRLIGANDER_APP }, juce::ChildProcess::wantStdErr));
        const auto ended = second.waitForProcessToFinish (kEventTimeoutMs);

        if (! ended)
            second.kill();

        const auto said = "Whirligander is already running with the settings in " + home.getProductFolder().getFullPathName();
        EXPECT_TRUE (ended) << "the second start on the same settings folder ended";
        EXPECT_TRUE (second.readAllProcessOutput().contains (said));
        EXPECT_TRUE (first.waitForLogLine (said)) << first.describe();
    }

    {
        // Another home is another user's looper, with settings and loops of its own.
        TemporaryHome otherHome;
        PacedNullAudio otherAudio (otherHome.getFolder());
        Looper other (otherHome.getFolder(), *windowManager, {}, first.getWindowId());
        ASSERT_TRUE (other.isRunning()) << other.describe();
        ASSERT_TRUE (other.waitForLogLine ("Audio callback registered")) << other.describe();
        EXPECT_TRUE (other.quit()) << other.describe();
    }

    EXPECT_TRUE (first.quit()) << first.describe();
}

//==============================================================================
namespace
{
    /** Where the looper's product folder (settings, log, loops, autosaves) lies for a run. */
    enum class ProductDisk { readOnly, readOnlyWithAnUnreadableScratchLoop, full };

    /** The command line that starts a program in a user and mount namespace of its own, in
        which the product folder is made read-only or replaced by a tiny full file system
        (and root's rights do not reach through either); the log stays the home's own file,
        writable, so the test can read it. Nothing outside the program's namespace changes,
        and everything goes when the program ends.
    */
    juce::StringArray launcherWith (ProductDisk disk, const TemporaryHome& home)
    {
        const auto product = home.getProductFolder();

        // The folder as it is on the home's disk, reached under another name once a file
        // system lies over it.
        const auto outside = home.getFolder().getChildFile ("product-outside");
        outside.createDirectory();

        const juce::String readOnly =
            "set -e\n"
            "mount --bind \"$1\" \"$1\"\n"
            "mount --bind \"$1/whirligander.log\" \"$1/whirligander.log\"\n"
            "mount -o remount,bind,ro \"$1\"\n"
            "exec \"$3\"\n";

        const juce::String full =
            "set -e\n"
            "mount --bind \"$1\" \"$2\"\n"
            "mount -t tmpfs -o size=256k tmpfs \"$1\"\n"
            ": > \"$1/whirligander.log\"\n"
            "mount --bind \"$2/whirligander.log\" \"$1/whirligander.log\"\n"
            "dd if=/dev/zero of=\"$1/filling\" bs=4096 2> /dev/null || true\n"
            "exec \"$3\"\n";

        // The program itself is added as $3 by the looper.
        return { "unshare", "--user", "--map-root-user", "--mount", "sh", "-c", disk == ProductDisk::full ? full : readOnly,
                 "sh", product.getFullPathName(), outside.getFullPathName() };
    }

    /** Why this system cannot run a program in a mount namespace of its own; empty when it can. */
    juce::String whyNoMountNamespace (const TemporaryHome& home)
    {
        juce::String output;
        const auto folder = home.getFolder().getFullPathName();

        if (run ({ "unshare", "--user", "--map-root-user", "--mount", "sh", "-c", "mount -t tmpfs tmpfs \"$1\" 2>&1", "sh", folder },
                 &output))
            return {};

        return "this system lets no process make a user and mount namespace of its own, which the test needs to give the"
               " looper a read-only or full disk (" + output.trim() + ")";
    }
}

TEST_F (StandaloneApplication, QuittingWhileTheTakeIsNowhereOnDiskAsksFirstAndAKillDoesNot)
{
    enum class End { quitWithoutSaving, kill };

    struct Case
    {
        const char* name;
        ProductDisk disk;
        const char* failure;    // the log line that says why the take is nowhere on disk
        const char* question;
        End end;
    };

    const Case cases[] {
        { "read-only settings folder", ProductDisk::readOnly, "Save failed: could not create ", "Keep this loop?",
          End::quitWithoutSaving },
        { "read-only settings folder with an unreadable scratch loop", ProductDisk::readOnlyWithAnUnreadableScratchLoop,
          "No folder to autosave into (could not create ", "Unsaved changes", End::quitWithoutSaving },
        { "full disk", ProductDisk::full, "Save failed: could not write ", "Keep this loop?", End::quitWithoutSaving },
        { "full disk, killed", ProductDisk::full, "Save failed: could not write ", "Keep this loop?", End::kill },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;

        if (const auto problem = whyNoMountNamespace (home); problem.isNotEmpty())
        {
            GTEST_SKIP() << problem;
        }

        PacedNullAudio audio (home.getFolder());
        const auto product = home.getProductFolder();
        ASSERT_TRUE (product.getChildFile ("whirligander.log").create().wasOk());

        if (c.disk == ProductDisk::readOnlyWithAnUnreadableScratchLoop)
        {
            ASSERT_TRUE (product.getChildFile ("scratch/project.xml").create().wasOk()
                         && product.getChildFile ("scratch/project.xml").replaceWithText ("not a loop"));
        }

        Looper looper (home.getFolder(), *windowManager, launcherWith (c.disk, home));
        ASSERT_NO_FATAL_FAILURE (recordATake (looper));

        // The close runs the last autosave, which fails, and asks; Cancel keeps the looper.
        const auto beforeClose = looper.countLogLines();
        ASSERT_TRUE (looper.requestClose());
        auto question = looper.waitForWindowTitled (c.question);
        ASSERT_NE (question, 0u) << "the looper quit without asking" << looper.describe();
        EXPECT_TRUE (looper.waitForLogLine (c.failure)) << looper.describe();
        EXPECT_TRUE (looper.waitForLogLine ("Quit: the loop's latest takes are not on disk; asking first", beforeClose));

        ASSERT_TRUE (windowManager->requestClose (question));
        ASSERT_TRUE (looper.waitForNoWindowTitled (c.question));
        ASSERT_TRUE (looper.isStillRunning()) << looper.describe();

        // Asked again, the answer is to quit without saving; a kill does not wait for one.
        ASSERT_TRUE (looper.requestClose());
        question = looper.waitForWindowTitled (c.question);
        ASSERT_NE (question, 0u) << looper.describe();

        if (c.end == End::kill)
        {
            EXPECT_TRUE (looper.endBySignal (SIGTERM)) << looper.describe();
            continue;
        }

        ASSERT_TRUE (windowManager->sendKey (question, "d"));
        EXPECT_TRUE (looper.waitForTheEnd()) << looper.describe();
    }
}
