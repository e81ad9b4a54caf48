#include <gtest/gtest.h>
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/LoopZip.h"
#include "project/ProjectXml.h"
#include "project/SafeFileWriting.h"
#include "services/DevLog.h"
#include "project/ProjectTestSupport.h"
#include "support/LoopFixtures.h"
#include "support/MessageLoopPump.h"
#include "ui/MainWindowFixture.h"
#include "ui/OnScreenTest.h"
#include "ui/XvfbDisplay.h"


using namespace LoopFixtures;

namespace
{
    /** A stand-alone window (unless told otherwise) with tracks to record on. */
    struct Workflow : MainWindowFixture
    {
        explicit Workflow (bool plugin = false, int tracks = 3) : MainWindowFixture (tracks)
        {
            backend.plugin = plugin;
            open();
        }

        MainComponent& window()   { return *MainWindowFixture::window; }

        /** Records a loop on a track, as the audio thread would leave it, and marks the change. */
        void record (int index, int length, int seed)
        {
            giveLoop (engine, index, length, seed);
            window().markDirty();
        }

        juce::File library() const      { return getLoopLibraryFolder(); }

        /** Save as, and its write to the end with its result taken. */
        void saveAs (const juce::String& text, std::function<void()> onDone = {})
        {
            window().saveProjectAs (text, std::move (onDone));
            window().waitForLoopSave();
        }

        /** Save, and its write to the end with its result taken. */
        void save (std::function<void()> onDone = {})
        {
            window().saveCurrentProject (std::move (onDone));
            window().waitForLoopSave();
        }

        /** Export to library, and its write to the end with its result taken. */
        void exportToLibrary (const juce::String& text)
        {
            window().exportToLibrary (text);
            window().waitForLoopSave();
        }

        /** One autosave tick, and its write to the end. */
        void autosave()
        {
            window().autosaveTick();
            window().waitForAutosave();
        }
    };

    bool logHas (const juce::String& text)
    {
        return getRecentLogText().contains (text);
    }

    /** How many of the recent log lines hold text. */
    int countLogLines (const juce::String& text)
    {
        const juce::ScopedLock sl (getRecentLogLock());
        int count = 0;

        for (const auto& line : getRecentLogLines())
            count += line.contains (text) ? 1 : 0;

        return count;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** The window goes and the looper starts again on the same engine and home, as after a
        quit; the engine holds one empty track, as a fresh one would after preparing.
    */
    void startAgain (Workflow& w, const std::function<void (MainComponent&)>& beforeStart = {})
    {
        w.MainWindowFixture::window = nullptr;
        w.engine.setTrackCount (1);
        w.engine.clearAll();
        w.open();

        if (beforeStart != nullptr)
            beforeStart (w.window());

        w.window().restoreLastProject();
    }

    juce::File scratchProject()     { return getScratchLoopFolder().getChildFile ("project.xml"); }

    /** The named loop "Song", saved five minutes ago with a take of 4800 samples on track 1,
        and a take of 2400 samples recorded on track 2 since. Its project file.
    */
    juce::File changeASavedLoop (Workflow& w)
    {
        w.record (0, 4800, 1);
        w.saveAs ("Song");
        const auto project = w.window().currentProjectFile;
        project.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5));
        w.record (1, 2400, 2);
        return project;
    }

    /** A scratch loop with one take of 4800 samples, autosaved. */
    void autosaveAScratchTake (Workflow& w)
    {
        w.window().newScratchLoop();
        w.record (0, 4800, 1);
        w.autosave();
    }

    /** autosaveAScratchTake, then a start with too little loop memory for it; returns the
        budget to give back.
    */
    juce::int64 startWithAScratchLoopThatDoesNotFit (Workflow& w)
    {
        autosaveAScratchTake (w);
        const auto budget = w.engine.loopMemoryBudgetBytes.load();
        w.engine.loopMemoryBudgetBytes = 1024;
        startAgain (w);
        return budget;
    }

    /** The lengths of the tracks a loop folder holds, in file order. */
    std::vector<int> savedLengths (const juce::File& folder)
    {
        std::vector<int> lengths;

        for (const auto& track : readProjectFile (folder.getChildFile ("project.xml"), 2).tracks)
            lengths.push_back (track.lengthSamples);

        return lengths;
    }

    /** Holds the window's autosave writes (or its saves, given that writer) once they have
        written their folder, until the message thread waits for them: what a wait finds is a
        write that is not done yet. reached is signalled when a write is held.
    */
    struct HeldAutosaves
    {
        explicit HeldAutosaves (AutosaveWriter& writerToHold) : writer (writerToHold)
        {
            writer.testHooks.afterWrite = [this] { reached.signal(); waitedFor.wait (60000); };
            writer.testHooks.beforeWait = [this] { waitedFor.signal(); };
        }

        ~HeldAutosaves()
        {
            // A write never waited for is let go, and ended, before the hooks go.
            waitedFor.signal();
            writer.waitUntilDone();
            writer.testHooks = {};
        }

        AutosaveWriter& writer;
        juce::WaitableEvent waitedFor { true }, reached { true };
    };

    /** The texts and enabled states of a menu's items (separators left out). */
    std::vector<std::pair<juce::String, bool>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.emplace_back (it.getItem().text, it.getItem().isEnabled);

        return items;
    }

    const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem().subMenu.get();

        return nullptr;
    }

    //==============================================================================
    /** Answers the dialog that is open now (message box or name dialog), as a click on one of
        its buttons would; a name dialog gets the text first. False when none is open.
    */
    bool answerDialog (int result, const juce::String& name = {})
    {
        dispatchPendingMessages();
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

        if (alert == nullptr)
            return false;

        if (auto* editor = alert->getTextEditor ("name"))
            editor->setText (name);

        alert->exitModalState (result);
        dispatchPendingMessages();
        return true;
    }

    juce::String openDialogTitle()
    {
        dispatchPendingMessages();

        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            return alert->getName();

        return {};
    }

    /** Dialogs are windows: they need the display of the test's own. */
    #define REQUIRE_DISPLAY()                                                                    \
        if (! XvfbDisplay::getShared().isRunning())                                              \
            GTEST_SKIP() << "No X display for dialogs: " << XvfbDisplay::getShared().getProblem();
}

//==============================================================================
TEST (LoopSaving, SaveAsFindsAFreeNameRemembersTheLoopAndCleansTheMark)
{
    Workflow w;
    w.record (0, 4800, 1);
    EXPECT_EQ (w.window().projectLabel.getText(), "Unsaved loop *");

    int done = 0;
    w.saveAs ("  Morning Jam ", [&done] { ++done; });

    const auto first = w.library().getChildFile ("Morning Jam/project.xml");
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (done, 1);
    EXPECT_EQ (w.window().currentProjectFile, first);
    EXPECT_EQ (w.settings().getValue (SettingsKeys::lastProjectFile), first.getFullPathName());
    EXPECT_FALSE (w.window().projectDirty);
    EXPECT_EQ (w.window().projectLabel.getText(), "Morning Jam");
    EXPECT_TRUE (logHas ("Saved 1 loop(s) to " + first.getParentDirectory().getFullPathName()));

    w.saveAs ("Morning Jam");
    EXPECT_TRUE (w.library().getChildFile ("Morning Jam_2/project.xml").existsAsFile());
    EXPECT_TRUE (logHas ("Save: 'Morning Jam' already exists, saving as 'Morning Jam_2'"));

    w.saveAs ("///");
    EXPECT_TRUE (logHas ("Save: name is empty or has no legal characters"));
}

TEST (LoopSaving, RenameMovesTheFolderAndKeepsTheMark)
{
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Old");
    w.saveAs ("Taken");
    w.window().loadProject (w.library().getChildFile ("Old/project.xml"), true);
    w.record (1, 2400, 2);

    const auto folder = w.library().getChildFile ("Old");
    w.window().renameProject ("Taken", folder, "Old");
    EXPECT_TRUE (logHas ("Rename: a project named 'Taken' already exists"));

    w.window().renameProject ("New Name", folder, "Old");
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (w.library().getChildFile ("New Name/project.xml").existsAsFile());
    EXPECT_EQ (w.window().currentProjectFile, w.library().getChildFile ("New Name/project.xml"));
    EXPECT_TRUE (w.window().projectDirty) << "renaming saves nothing";
    EXPECT_EQ (w.window().projectLabel.getText(), "New Name *");
    EXPECT_TRUE (logHas ("Renamed project to 'New Name'"));
}

TEST (LoopSaving, AFailedSaveChangesNothingAndDropsTheFollowUp)
{
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Blocked");
    w.record (0, 4800, 2);

    // Where the loop's folder was, a file now stands: the save cannot make its folder.
    const auto folder = w.library().getChildFile ("Blocked");
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    int done = 0;
    w.save ([&done] { ++done; });

    EXPECT_EQ (done, 0);
    EXPECT_TRUE (w.window().projectDirty);
    EXPECT_EQ (w.window().projectLabel.getText(), "Blocked *");
    EXPECT_TRUE (logHas ("Save failed: "));
}

TEST (LoopSaving, TheWindowGoesOnWhileALoopIsWrittenAndRefusesAnotherSaveOrAnOpenUntilItEnds)
{
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Other");
    w.record (1, 2400, 2);
    HeldAutosaves held (w.window().loopSaveWriter);

    int done = 0;
    w.window().saveProjectAs ("Song", [&done] { ++done; });

    // While the write is held on its thread, messages are delivered and the card says why
    // nothing else may be saved or opened.
    auto delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return delivered && held.reached.wait (0); }, 20000));
    ASSERT_TRUE (w.window().isSavingLoop()) << "the save is written off the message thread";
    EXPECT_EQ (w.window().projectLabel.getText(), "Saving...");
    EXPECT_EQ (done, 0) << "the follow-up waits for the save";

    const struct { const char* what; std::function<void (MainComponent&)> attempt; } refused[] {
        { "Save",              [] (MainComponent& m) { m.saveCurrentProject ({}); } },
        { "Save",              [] (MainComponent& m) { m.saveProjectAs ("Again", {}); } },
        { "Open",              [] (MainComponent& m) { EXPECT_FALSE (m.loadProject (getLoopLibraryFolder().getChildFile ("Other/project.xml"), true)); } },
        { "New",               [] (MainComponent& m) { m.newScratchLoop(); } },
        { "Share",             [] (MainComponent& m) { m.shareAsZip(); } },
        { "Export to library", [] (MainComponent& m) { m.exportToLibrary ("Copy"); } },
    };

    for (const auto& attempt : refused)
    {
        const auto refusal = juce::String (attempt.what) + ": a save is still running; try again when it ends";
        const auto before = countLogLines (refusal);
        attempt.attempt (w.window());
        EXPECT_EQ (countLogLines (refusal), before + 1) << attempt.what;
        EXPECT_EQ (w.engine.getNumTracks(), 3) << attempt.what;
        EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), 2400) << attempt.what << ": the loop being saved stays";
        EXPECT_EQ (w.window().currentProjectFile, w.library().getChildFile ("Other/project.xml")) << attempt.what;
    }

    EXPECT_FALSE (w.library().getChildFile ("Again").exists());
    EXPECT_FALSE (w.library().getChildFile ("Copy").exists());

    // Let go, the result and the follow-up come on the message thread.
    held.waitedFor.signal();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w.window().isSavingLoop(); }, 20000));
    const auto song = w.library().getChildFile ("Song");
    EXPECT_EQ (done, 1);
    EXPECT_EQ (savedLengths (song), (std::vector<int> { 4800, 2400 }));
    EXPECT_EQ (w.window().currentProjectFile, song.getChildFile ("project.xml"));
    EXPECT_EQ (w.window().projectLabel.getText(), "Song");
    EXPECT_TRUE (logHas ("Saved 2 loop(s) to " + song.getFullPathName()));
}

TEST (LoopSaving, ATakeRecordedWhileTheLoopIsWrittenKeepsTheMark)
{
    Workflow w;
    w.record (0, 4800, 1);
    HeldAutosaves held (w.window().loopSaveWriter);

    w.window().saveProjectAs ("Song", {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return held.reached.wait (0); }, 20000));
    w.record (1, 2400, 2);
    w.window().waitForLoopSave();

    // The new take is not in the saved loop: the loop stays marked, so a quit asks first.
    EXPECT_EQ (savedLengths (w.library().getChildFile ("Song")), (std::vector<int> { 4800 }));
    EXPECT_TRUE (w.window().projectDirty);
    EXPECT_EQ (w.window().projectLabel.getText(), "Song *");
}

TEST (LoopSaving, AQuitWaitsForARunningSaveAndTakesItsResultWithoutItsFollowUp)
{
    Workflow w;
    w.record (0, 4800, 1);
    HeldAutosaves held (w.window().loopSaveWriter);

    int done = 0;
    w.window().saveProjectAs ("Song", [&done] { ++done; });
    w.window().autosaveBeforeQuit();

    const auto project = w.library().getChildFile ("Song/project.xml");
    EXPECT_FALSE (w.window().isSavingLoop()) << "the quit waited for the save";
    EXPECT_EQ (savedLengths (project.getParentDirectory()), (std::vector<int> { 4800 }));
    EXPECT_EQ (w.settings().getValue (SettingsKeys::lastProjectFile), project.getFullPathName());
    EXPECT_FALSE (w.window().projectDirty);
    EXPECT_TRUE (logHas ("Saved 1 loop(s) to " + project.getParentDirectory().getFullPathName()));
    EXPECT_EQ (done, 0) << "an open or a new loop that was to follow the save is not run while quitting";
}

//==============================================================================
TEST (LoopOpening, ALoopComesBackStoppedWithItsTracksAndTheMissingOnesSilent)
{
    Workflow w (false, 4);
    w.record (0, 4800, 1);
    w.record (2, 96000, 3);
    w.engine.getTrack (2).gain = 0.7f;
    w.saveAs ("Set");
    w.library().getChildFile ("Set/track-03.wav").deleteFile();

    w.window().newScratchLoop();
    ASSERT_EQ (w.engine.getNumTracks(), 2);
    EXPECT_EQ (w.window().projectLabel.getText(), "scratch (autosaves)");

    const auto project = w.library().getChildFile ("Set/project.xml");
    ASSERT_TRUE (w.window().loadProject (project, true));

    EXPECT_EQ (w.engine.getNumTracks(), 4);
    EXPECT_EQ (w.window().trackControls.size(), 4u);
    EXPECT_EQ (w.engine.getTrack (0).state.load(), (int) LoopEngine::Stopped);
    EXPECT_NEAR (w.engine.getTrack (0).loopBuffer.getSample (1, 4799), loopSample (1, 1, 4799), kSampleStep);
    EXPECT_EQ (w.engine.getTrack (1).state.load(), (int) LoopEngine::Empty);
    EXPECT_EQ (w.engine.getTrack (2).lengthSamples.load(), 96000);
    EXPECT_EQ (w.engine.getTrack (2).loopBuffer.getMagnitude (0, 96000), 0.0f);
    EXPECT_FLOAT_EQ (w.engine.getTrack (2).gain.load(), 0.7f);
    EXPECT_FALSE (w.window().projectDirty);
    EXPECT_EQ (w.window().currentProjectFile, project);

    EXPECT_TRUE (logHas ("Load skipped: missing "));
    EXPECT_TRUE (logHas ("Track 3: audio missing, restored as silent loop of 96000 samples"));
    EXPECT_TRUE (logHas ("Loaded project " + project.getFullPathName() + " with 4 track(s), 2 loop(s)"));
}

TEST (LoopOpening, ALoopWithFewerTracksLogsEachRemovedTrackLastFirst)
{
    Workflow w (false, 2);
    w.record (0, 4800, 1);
    w.saveAs ("Two");

    w.window().setTrackCount (5);
    const auto project = w.library().getChildFile ("Two/project.xml");
    ASSERT_TRUE (w.window().loadProject (project, true));
    EXPECT_EQ (w.window().trackControls.size(), 2u);

    // The lines of this load, without their time stamps.
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (getRecentLogText()))
        lines.add (line.fromFirstOccurrenceOf ("  ", false, false));

    lines.removeRange (0, lines.indexOf ("Loading project: " + project.getFullPathName()));

    const auto removed = [&lines] (int n) { return lines.indexOf ("Removed loop track " + juce::String (n)); };
    ASSERT_GE (removed (5), 0) << lines.joinIntoString ("\n");
    EXPECT_LT (removed (5), removed (4));
    EXPECT_LT (removed (4), removed (3));
    EXPECT_EQ (removed (2), -1);
    EXPECT_LT (removed (3), lines.indexOf ("Loaded project " + project.getFullPathName() + " with 2 track(s), 1 loop(s)"));
}

TEST (LoopOpening, AnUnreadableOrTooLargeLoopIsRefusedAndTheCurrentOneKept)
{
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Big");
    w.record (1, 2400, 2);

    const auto garbage = w.home.getFolder().getChildFile ("garbage/project.xml");
    garbage.getParentDirectory().createDirectory();
    garbage.replaceWithText ("<not-a-loop/>");

    EXPECT_FALSE (w.window().loadProject (garbage, true));
    EXPECT_TRUE (logHas ("Load failed: "));

    w.engine.loopMemoryBudgetBytes = 1024;
    EXPECT_FALSE (w.window().loadProject (w.library().getChildFile ("Big/project.xml"), true));
    EXPECT_TRUE (logHas ("Load failed: the loop needs "));

    EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), 2400);
    EXPECT_TRUE (w.window().projectDirty);
    EXPECT_EQ (w.window().currentProjectFile, w.library().getChildFile ("Big/project.xml"));
}

TEST (LoopOpening, MidiStaysOnItsAudioWhenTheLoopWasSavedAtAnotherRate)
{
    // Saved at 48 kHz (the window lives on, so its home does too) ...
    Workflow saving;
    saving.record (0, 48000, 1);
    {
        auto& track = saving.engine.getTrack (0);
        const juce::ScopedLock ml (track.midiLock);
        track.midiEvents.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 24000.0);
    }
    saving.saveAs ("Fast");
    const auto project = saving.window().currentProjectFile;

    // ... and opened by a looper running at 44.1 kHz.
    MainWindowFixture f (1, 44100.0);
    f.backend.plugin = false;
    f.open();
    ASSERT_TRUE (f.window->loadProject (project, true));

    auto& track = f.engine.getTrack (0);
    const juce::ScopedLock ml (track.midiLock);
    ASSERT_EQ (track.midiEvents.getNumEvents(), 1);
    EXPECT_NEAR (track.midiEvents.getEventPointer (0)->message.getTimeStamp(), 24000.0, 1e-6);
}

//==============================================================================
TEST (LoopLibrary, ListsLoopFoldersNewestFirstAndMenusFollowWhatThereIs)
{
    Workflow w;

    EXPECT_EQ (itemsOf (*subMenuOf (w.window().makeLoopsMenu(), "Open loop")),
               (std::vector<std::pair<juce::String, bool>> { { "No saved loops found", false } }));

    for (auto* name : { "Alpha", "beta", "Gamma" })
        w.library().getChildFile (name).createDirectory(), w.library().getChildFile (name).getChildFile ("project.xml").replaceWithText ("<x/>");

    w.library().getChildFile ("NoProject").createDirectory();

    const auto loops = MainComponent::getLibraryLoops();
    ASSERT_EQ (loops.size(), 3);
    EXPECT_EQ (loops[0].getFileName(), "Gamma");
    EXPECT_EQ (loops[1].getFileName(), "beta");
    EXPECT_EQ (loops[2].getFileName(), "Alpha");

    using Items = std::vector<std::pair<juce::String, bool>>;
    w.window().newScratchLoop();
    EXPECT_EQ (itemsOf (w.window().makeLoopsMenu()),
               (Items { { "New", true }, { "Open loop", true }, { "Import from zip...", true }, { "Save", true },
                        { "Save as...", true }, { "Rename...", false }, { "Share...", false } }));

    w.record (0, 4800, 1);
    w.saveAs ("Named");
    const auto named = itemsOf (w.window().makeLoopsMenu());
    EXPECT_TRUE (named[5].second) << "a named loop can be renamed";
    EXPECT_TRUE (named[6].second) << "and shared once it holds a loop";

    Workflow plugin (true);
    EXPECT_EQ (itemsOf (plugin.window().makeLibraryMenu()),
               (Items { { "Replace from library", true }, { "Export to library...", false },
                        { "Export to zip...", false }, { "Import zip to library...", true } }));
}

TEST (LoopLibrary, ExportToTheLibraryIsACopyUnderAFreeName)
{
    Workflow w;
    w.window().promptExportToLibrary();
    EXPECT_TRUE (logHas ("Export to library: nothing to export yet (record a loop first)"));

    w.record (0, 4800, 1);
    w.exportToLibrary ("Take");
    w.exportToLibrary ("Take");

    EXPECT_TRUE (w.library().getChildFile ("Take/project.xml").existsAsFile());
    EXPECT_TRUE (w.library().getChildFile ("Take_2/project.xml").existsAsFile());
    EXPECT_TRUE (logHas ("Exported 1 loop(s) to library: Take_2"));
    EXPECT_EQ (w.window().currentProjectFile, juce::File()) << "the export is a copy";
    EXPECT_TRUE (w.window().projectDirty);
}

TEST (LoopLibrary, ASharedZipReachesTheChosenFileAndNothingIsLeftBehind)
{
    Workflow w;
    ScopedTemporaryFolder temp;
    w.record (0, 4800, 1);

    w.saveAs ("Shared");
    const auto loopFolder = w.window().currentProjectFile.getParentDirectory();
    const auto staged = temp.folder.getChildFile ("staged.zip");
    ASSERT_TRUE (exportProjectZip (loopFolder, staged).ok);

    // The chosen file exists already: it is replaced only by a complete copy.
    const auto chosen = w.home.getFolder().getChildFile ("out/Shared.zip");
    chosen.getParentDirectory().createDirectory();
    chosen.replaceWithText ("an older export");
    w.window().writeSharedZip (chosen, staged);

    EXPECT_FALSE (staged.exists());
    EXPECT_TRUE (logHas ("Exported project to " + chosen.getFullPathName()));
    EXPECT_TRUE (importProjectZip (chosen, w.home.getFolder().getChildFile ("check")).ok);

    // A cancelled dialog leaves nothing in the temporary folder.
    ASSERT_TRUE (exportProjectZip (loopFolder, staged).ok);
    w.window().writeSharedZip ({}, staged);
    EXPECT_TRUE (temp.listAll().isEmpty()) << temp.listAll().joinIntoString (", ");
}

TEST (LoopLibrary, AShareOnAFullDiskKeepsTheEarlierZipAndSaysSo)
{
    Workflow w;
    ProjectTestSupport::FolderOnAnotherFileSystem elsewhere;

    if (! elsewhere.isValid())
        GTEST_SKIP() << "no second file system to share across";

    w.record (0, 48000, 1);
    w.saveAs ("Shared");

    // The zip was staged on another file system than the chosen folder, so it must be copied.
    const auto staged = elsewhere / "Shared.zip";
    ASSERT_TRUE (exportProjectZip (w.window().currentProjectFile.getParentDirectory(), staged).ok);

    const auto chosen = w.home.getFolder().getChildFile ("out/Shared.zip");
    chosen.getParentDirectory().createDirectory();
    ASSERT_TRUE (chosen.replaceWithText ("an earlier export"));

    {
        const ProjectTestSupport::ScopedFileSizeLimit fullDisk (64 * 1024);
        w.window().writeSharedZip (chosen, staged);
    }

    EXPECT_EQ (chosen.loadFileAsString(), "an earlier export");
    EXPECT_TRUE (logHas ("Export: could not write " + chosen.getFullPathName()));
    EXPECT_FALSE (logHas ("Exported project to " + chosen.getFullPathName()));
    EXPECT_EQ (chosen.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no partial file";
    EXPECT_FALSE (staged.exists());
}

TEST (LoopLibrary, FullDisksAreReportedAndLeaveNothingHalfMade)
{
    Workflow w;
    ScopedTemporaryFolder temp;
    w.record (0, 48000, 1);
    w.saveAs ("Source");
    const auto zip = w.home.getFolder().getChildFile ("Source.zip");
    ASSERT_TRUE (exportProjectZip (w.library().getChildFile ("Source"), zip).ok);
    w.window().markDirty();

    {
        const ProjectTestSupport::ScopedFileSizeLimit fullDisk (64 * 1024);

        // An export into the library leaves no empty loop folder.
        w.exportToLibrary ("Copy");

        // An import whose temporary copy does not fit says so.
        w.window().importZipToLibrary (juce::URL (zip), false);

        // A recovery copy that cannot be written is a line in the log.
        w.autosave();
    }

    EXPECT_TRUE (logHas ("Export to library failed: could not write "));
    EXPECT_FALSE (w.library().getChildFile ("Copy").exists());

    EXPECT_TRUE (logHas ("Import: could not write temp file "));
    EXPECT_FALSE (logHas ("Zip contains no entries"));
    EXPECT_TRUE (temp.listAll().isEmpty()) << temp.listAll().joinIntoString (", ");

    EXPECT_TRUE (logHas ("Recovery copy not written: could not write "));
    EXPECT_FALSE (getRecoverySnapshotFolder().exists());
    EXPECT_FALSE (w.settings().containsKey (SettingsKeys::recoveryTargetLoop));
}

TEST (LoopLibrary, AZipLargerThanALoopMayBeIsRefusedAndLeavesNothing)
{
    // 80 entries of a deflated megabyte of zeros each: a few hundred kilobytes that would
    // write 80 MB into the library, more than a loop may take in memory here.
    Workflow w;
    w.engine.loopMemoryBudgetBytes = 64 << 20;
    const auto bomb = ProjectTestSupport::zerosZip (80, 1 << 20);
    const auto zip = w.home.getFolder().getChildFile ("bomb.zip");
    ASSERT_TRUE (zip.replaceWithData (bomb.getData(), bomb.getSize()));

    w.window().importZipToLibrary (juce::URL (zip), false);

    EXPECT_TRUE (logHas ("Import: Zip unpacks to more than 67108864 bytes"));
    EXPECT_FALSE (logHas ("Imported loop to library: "));
    EXPECT_EQ (w.library().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (LoopLibrary, WithoutADocumentsFolderTheZipChoosersStartAtHomeWithTheLoopsName)
{
    REQUIRE_DISPLAY();

    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the platform's own file dialog would open, out of the test's reach";

    Workflow w;
    const auto home = w.home.getFolder();
    ASSERT_FALSE (home.getChildFile ("Documents").exists());
    w.record (0, 4800, 1);
    w.saveAs ("Groove One");

    const auto openBrowser = []
    {
        return runMessageLoopUntil ([] { return OnScreen::findOpenFileBrowser() != nullptr; })
                   ? OnScreen::findOpenFileBrowser() : nullptr;
    };

    const auto cancel = []
    {
        juce::Component::getCurrentlyModalComponent()->exitModalState (0);
        return runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    };

    // Share offers the loop's name in the home folder ...
    w.window().shareAsZip();
    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), home);
    EXPECT_EQ (browser->getSelectedFile (0), home.getChildFile ("Groove One.zip"));
    ASSERT_TRUE (cancel());

    // ... and import from a zip starts there too.
    w.window().chooseZipToImport (true);
    browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), home);
    ASSERT_TRUE (cancel());

    EXPECT_FALSE (home.getChildFile ("Documents").exists()) << "no folder is made for the user";
}

TEST (LoopLibrary, AShareLeavesNothingInTheTemporaryFolderWhateverBecomesOfItsChooser)
{
    REQUIRE_DISPLAY();

    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the platform's own file dialog would open, out of the test's reach";

    struct Case { const char* name; std::function<void (Workflow&)> end; };
    const Case cases[] = {
        { "cancelled", [] (Workflow&)
          {
              ASSERT_TRUE (runMessageLoopUntil ([] { return OnScreen::findOpenFileBrowser() != nullptr; }));
              juce::Component::getCurrentlyModalComponent()->exitModalState (0);
              ASSERT_TRUE (runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
          } },
        { "destroyed unanswered", [] (Workflow& w) { w.window().zipChooser = nullptr; } },
        { "replaced by another share's", [] (Workflow& w)
          {
              w.window().shareAsZip();
              w.window().waitForLoopSave();
              w.window().zipChooser = nullptr;
          } },
        { "gone with its window", [] (Workflow& w) { w.MainWindowFixture::window = nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Workflow w;
        w.record (0, 4800, 1);
        w.saveAs ("Groove One");
        ScopedTemporaryFolder temp;

        w.window().shareAsZip();
        w.window().waitForLoopSave();

        // Staged in a folder of the share's own, the zip alone once the loop is zipped.
        const auto staged = temp.listAll();
        EXPECT_EQ (staged.size(), 2) << staged.joinIntoString (", ");
        const auto stagingFolder = temp.folder.getChildFile (staged[0]).isDirectory() ? staged[0] : staged[1];
        EXPECT_TRUE (stagingFolder.startsWith ("whirly-share-"));
        EXPECT_TRUE (staged.contains (stagingFolder + "/Groove One.zip")) << staged.joinIntoString (", ");

        c.end (w);
        dispatchPendingMessages();
        EXPECT_TRUE (temp.listAll().isEmpty()) << temp.listAll().joinIntoString (", ");
    }
}

TEST (LoopLibrary, ImportedZipsGetFreeNamesAndOpenWhenAsked)
{
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Groove");
    const auto zip = w.home.getFolder().getChildFile ("Groove.zip");
    ASSERT_TRUE (exportProjectZip (w.library().getChildFile ("Groove"), zip).ok);

    w.window().newScratchLoop();
    w.window().importZipToLibrary (juce::URL (zip), true);

    EXPECT_TRUE (logHas ("Imported loop to library: Groove_2"));
    EXPECT_EQ (w.window().currentProjectFile, w.library().getChildFile ("Groove_2/project.xml"));
    EXPECT_EQ (w.engine.getTrack (0).lengthSamples.load(), 4800);

    const auto damaged = w.home.getFolder().getChildFile ("damaged.zip");
    damaged.replaceWithText ("PK not really");
    w.window().importZipToLibrary (juce::URL (damaged), false);
    EXPECT_TRUE (logHas ("Import: "));

    // No temporary copy of either zip stays behind.
    const auto temps = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .findChildFiles (juce::File::findFiles, false, "*whirly_import.zip");
    EXPECT_TRUE (temps.isEmpty());
}

TEST (LoopLibrary, AnImportIsNamedAfterTheChosenZipAndOnlyALoopThatReadsCounts)
{
    Workflow w;
    const auto folder = w.home.getFolder();
    ASSERT_TRUE (ProjectTestSupport::writeZip (folder.getChildFile ("Jam Night.zip"), { { "project.xml", ProjectTestSupport::minimalProjectXml() } }));
    ASSERT_TRUE (ProjectTestSupport::writeZip (folder.getChildFile ("Broken.zip"), { { "project.xml", "<<<not xml" } }));

    w.window().importZipToLibrary (juce::URL (folder.getChildFile ("Jam Night.zip")), false);
    EXPECT_TRUE (logHas ("Imported loop to library: Jam Night"));

    w.window().importZipToLibrary (juce::URL (folder.getChildFile ("Broken.zip")), false);
    EXPECT_TRUE (logHas ("Import: Zip holds a project.xml that is not a readable loop (not a Whirligander project XML)"));
    EXPECT_FALSE (logHas ("Imported loop to library: Broken"));
    EXPECT_EQ (w.library().findChildFiles (juce::File::findDirectories, false, "*").size(), 1);
}

//==============================================================================
TEST (LoopPrompts, UnsavedChangesAskFirstAndCancelKeepsEverything)
{
    REQUIRE_DISPLAY();
    Workflow w;
    int ran = 0;
    const auto action = [&ran] { ++ran; };

    // An empty scratch loop: at once.
    w.window().newScratchLoop();
    w.window().runAfterUnsavedCheck (action);
    EXPECT_EQ (ran, 1);

    // A scratch loop with a recording: "Keep this loop?"; Cancel, then Discard.
    w.record (0, 4800, 1);
    w.window().runAfterUnsavedCheck (action);
    EXPECT_EQ (openDialogTitle(), "Keep this loop?");
    ASSERT_TRUE (answerDialog (0));
    EXPECT_EQ (ran, 1);
    w.window().runAfterUnsavedCheck (action);
    ASSERT_TRUE (answerDialog (2));
    EXPECT_EQ (ran, 2);

    // "Name and keep", then Cancel in the name dialog: the scratch loop stays, nothing runs.
    w.window().runAfterUnsavedCheck (action);
    ASSERT_TRUE (answerDialog (1));
    EXPECT_EQ (openDialogTitle(), "Save loop as...");
    ASSERT_TRUE (answerDialog (0, "Kept"));
    EXPECT_EQ (ran, 2);
    EXPECT_TRUE (w.window().isScratchLoop());

    // "Name and keep" with a name: saved, then the command runs.
    w.window().runAfterUnsavedCheck (action);
    ASSERT_TRUE (answerDialog (1));
    ASSERT_TRUE (answerDialog (1, "Kept"));
    w.window().waitForLoopSave();
    EXPECT_EQ (ran, 3);
    EXPECT_EQ (w.window().currentProjectFile, w.library().getChildFile ("Kept/project.xml"));

    // A clean named loop: at once. A dirty one: "Unsaved changes".
    w.window().runAfterUnsavedCheck (action);
    EXPECT_EQ (ran, 4);
    w.record (1, 2400, 2);

    w.window().runAfterUnsavedCheck (action);
    EXPECT_EQ (openDialogTitle(), "Unsaved changes");
    ASSERT_TRUE (answerDialog (0));
    EXPECT_EQ (ran, 4);
    EXPECT_TRUE (w.window().projectDirty);

    w.window().runAfterUnsavedCheck (action);
    ASSERT_TRUE (answerDialog (1));
    w.window().waitForLoopSave();
    EXPECT_EQ (ran, 5) << "Save, then the command";
    EXPECT_FALSE (w.window().projectDirty);

    w.record (0, 2400, 3);
    w.window().runAfterUnsavedCheck (action);
    ASSERT_TRUE (answerDialog (2));
    EXPECT_EQ (ran, 6) << "Don't save";
}

TEST (LoopPrompts, ThePlugInAsksBeforeReplacingRecordedLoopsAndThenSavesBackWhereTheyCameFrom)
{
    REQUIRE_DISPLAY();
    Workflow w (true);
    w.record (0, 4800, 1);
    w.saveAs ("Library Loop");
    const auto libraryLoop = w.window().currentProjectFile;

    // A reopened editor: the instance holds loops, nothing is marked.
    w.window().currentProjectFile = juce::File();
    w.window().projectDirty = false;
    w.record (1, 2400, 2);
    w.window().projectDirty = false;

    w.window().replaceFromLibrary (libraryLoop);
    EXPECT_EQ (openDialogTitle(), "Replace the current loop?");
    ASSERT_TRUE (answerDialog (0));
    EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), 2400) << "Cancel keeps the loops";

    w.window().replaceFromLibrary (libraryLoop);
    ASSERT_TRUE (answerDialog (1));
    EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), 0);
    EXPECT_EQ (w.window().currentProjectFile, libraryLoop);
    EXPECT_TRUE (w.settings().getValue (SettingsKeys::lastProjectFile).isEmpty()) << "the plug-in leaves it alone";

    w.window().keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
    w.window().waitForLoopSave();
    EXPECT_TRUE (logHas ("Saved 1 loop(s) to " + libraryLoop.getParentDirectory().getFullPathName()));
    EXPECT_EQ (w.window().projectLabel.getText(), "Saved with host project");
}

//==============================================================================
TEST (LoopAutosave, TheScratchLoopIsSavedInPlaceAndANamedLoopGetsARecoveryCopy)
{
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);

    w.autosave();
    EXPECT_TRUE (getScratchLoopFolder().getChildFile ("project.xml").existsAsFile());
    EXPECT_FALSE (w.window().projectDirty);
    EXPECT_FALSE (logHas ("Saved 1 loop(s) to " + getScratchLoopFolder().getFullPathName())) << "quietly";

    w.saveAs ("Named");
    w.record (1, 2400, 2);
    w.autosave();

    EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("project.xml").existsAsFile());
    EXPECT_EQ (w.settings().getValue (SettingsKeys::recoveryTargetLoop), w.window().currentProjectFile.getFullPathName());
    EXPECT_GT (w.settings().getValue (SettingsKeys::recoveryWrittenAtMs).getLargeIntValue(), 0);
    EXPECT_TRUE (w.window().projectDirty) << "the loop stays unsaved until the user saves it";

    w.save();
    EXPECT_FALSE (getRecoveryFolder().exists());
    EXPECT_FALSE (w.settings().containsKey (SettingsKeys::recoveryTargetLoop));
}

TEST (LoopAutosave, TheTickOutlinesTheLoopAndTheWriteRunsOnItsOwnThread)
{
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);
    const auto scratch = getScratchLoopFolder();

    {
        // While the message thread holds the engine's structure, the autosave thread cannot
        // copy a sample: the tick returns all the same, and no take and no project.xml is in
        // place. (The writer may have made the folder already: it does so before it copies.)
        const juce::ScopedLock structure (w.engine.structureLock);
        w.window().autosaveTick();
        EXPECT_TRUE (w.window().autosaveWriter.isWriting());
        EXPECT_FALSE (scratch.getChildFile ("project.xml").exists());
        EXPECT_FALSE (scratch.getChildFile ("track-01.wav").exists());

        // One write at a time: a tick meanwhile leaves itself out.
        w.record (1, 2400, 2);
        w.window().autosaveTick();
    }

    w.window().waitForAutosave();
    EXPECT_TRUE (scratch.getChildFile ("track-01.wav").existsAsFile());
    EXPECT_FALSE (scratch.getChildFile ("track-02.wav").exists()) << "the second tick wrote nothing";
    EXPECT_TRUE (w.window().projectDirty) << "the loop changed while it was written";

    w.autosave();
    EXPECT_TRUE (scratch.getChildFile ("track-02.wav").existsAsFile());
    EXPECT_FALSE (w.window().projectDirty);
}

TEST (LoopAutosave, ALoopChangedWhileItIsWrittenIsWrittenAtTheNextTick)
{
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);

    {
        const juce::ScopedLock structure (w.engine.structureLock);
        w.window().autosaveTick();

        // The take the write was to copy is cleared before the copy begins.
        w.engine.clearAll();
        w.record (0, 2400, 3);
    }

    w.window().waitForAutosave();
    EXPECT_TRUE (logHas ("Save failed: the loop changed while it was saved"));
    EXPECT_FALSE (getScratchLoopFolder().exists());
    EXPECT_TRUE (w.window().projectDirty);

    w.autosave();
    EXPECT_EQ (readProjectFile (getScratchLoopFolder().getChildFile ("project.xml"), 2).tracks.at (0).lengthSamples, 2400);
}

TEST (LoopAutosave, ATrackRemovedAddedAgainAndRecordedDuringTheWriteFailsIt)
{
    // The track added anew goes through the same steps as the one removed; its take must still
    // not be written under the settings of the take the tick outlined.
    Workflow w;
    w.engine.syncRecord.exchange (false);
    const auto last = w.engine.getNumTracks() - 1;
    recordTake (w.engine, last, 9600, 0.25f);
    w.saveAs ("Song");
    w.window().markDirty();

    {
        const juce::ScopedLock structure (w.engine.structureLock);
        w.window().autosaveTick();
        ASSERT_TRUE (w.window().autosaveWriter.isWriting());

        w.window().removeLastTrack();
        w.window().addTrack();
        recordTake (w.engine, last, 19200, 0.5f);
    }

    w.window().waitForAutosave();
    EXPECT_TRUE (logHas ("Recovery copy not written: the loop changed while it was saved"));
    EXPECT_FALSE (getRecoverySnapshotFolder().exists()) << "no loop of two takes was written";
}

TEST (LoopAutosave, FoldersAreReplacedOnlyOnceTheWriteIntoThemEnded)
{
    // A new scratch loop deletes the scratch folder, a save of the named loop the recovery
    // copy: neither may be written again afterwards by a write still running.
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);
    w.window().autosaveTick();
    w.window().newScratchLoop();
    EXPECT_FALSE (w.window().autosaveWriter.isWriting());
    EXPECT_FALSE (getScratchLoopFolder().exists());

    w.record (0, 4800, 1);
    w.saveAs ("Named");
    w.record (1, 2400, 2);
    w.window().autosaveTick();
    w.save();
    EXPECT_FALSE (w.window().autosaveWriter.isWriting());
    EXPECT_FALSE (getRecoveryFolder().exists());
    EXPECT_FALSE (w.settings().containsKey (SettingsKeys::recoveryTargetLoop));
}

TEST (LoopAutosave, AQuitRunsTheStepOnceMoreAndWaitsForIt)
{
    Workflow w;
    w.window().restoreLastProject();
    ASSERT_TRUE (w.window().isScratchLoop());
    w.record (0, 4800, 1);

    w.window().autosaveBeforeQuit();

    EXPECT_FALSE (w.window().autosaveWriter.isWriting());
    EXPECT_EQ (readProjectFile (getScratchLoopFolder().getChildFile ("project.xml"), 2).tracks.size(), 1u);
    EXPECT_FALSE (w.window().projectDirty);

    // A named loop with unsaved changes gets its recovery copy.
    w.saveAs ("Song");
    w.record (1, 2400, 2);
    w.window().autosaveBeforeQuit();
    EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("track-02.wav").existsAsFile());
    EXPECT_EQ (w.settings().getValue (SettingsKeys::recoveryTargetLoop), w.window().currentProjectFile.getFullPathName());
}

TEST (LoopAutosave, AQuitFirstEndsTheRunningWriteSoItsLastStepWritesTheLatestTake)
{
    Workflow w;
    w.window().restoreLastProject();
    w.record (0, 4800, 1);
    HeldAutosaves held (w.window().autosaveWriter);

    // The tick's write has written the first take and is not done when the second comes.
    w.window().autosaveTick();
    w.record (1, 2400, 2);
    w.window().autosaveBeforeQuit();

    EXPECT_EQ (savedLengths (getScratchLoopFolder()), (std::vector<int> { 4800, 2400 }));
    EXPECT_FALSE (w.window().projectDirty);
}

TEST (LoopAutosave, AnAutosaveThreadThatCannotStartIsLoggedAndTriedAgainAtTheNextTick)
{
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);

    w.window().autosaveWriter.testHooks.startThread = [] (std::function<void()>) -> std::thread
    {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    };

    EXPECT_NO_THROW (w.window().autosaveTick());
    EXPECT_FALSE (w.window().autosaveWriter.isWriting());
    EXPECT_TRUE (logHas ("Autosave not started: could not start a thread: "));
    EXPECT_TRUE (w.window().projectDirty);

    w.window().autosaveWriter.testHooks = {};
    w.autosave();
    EXPECT_EQ (savedLengths (getScratchLoopFolder()), std::vector<int> { 4800 });
    EXPECT_FALSE (w.window().projectDirty);
}

namespace
{
    /** Puts a file where the folder is to be made, so that no write into it succeeds (as a
        read-only folder or a full disk would refuse it, for an ordinary user and root alike),
        for the life of the object.
    */
    struct FolderInTheWay
    {
        explicit FolderInTheWay (const juce::File& folderToBlock) : folder (folderToBlock)
        {
            folder.deleteRecursively();
            EXPECT_TRUE (folder.getParentDirectory().createDirectory().wasOk() && folder.replaceWithText ("in the way"));
        }

        ~FolderInTheWay()   { folder.deleteFile(); }

        juce::File folder;
    };

    /** The loop status card's text, and whether it shows it in the warning colour and glows. */
    std::pair<juce::String, bool> statusCardOf (MainComponent& window)
    {
        const auto warning = window.projectLabel.findColour (juce::Label::textColourId) == juce::Colour (0xffe3b341);
        EXPECT_EQ (warning, window.projectPanel.isHighlighted());
        return { window.projectLabel.getText(), warning };
    }

    using StatusCard = std::pair<juce::String, bool>;
}

TEST (LoopAutosave, TheStatusCardSaysWhileTheLastAutosaveFailed)
{
    struct Case
    {
        const char* name;
        bool named;
        StatusCard failing, written;
    };

    const Case cases[] {
        { "scratch loop", false, { "scratch (not autosaved)", true }, { "scratch (autosaves)", false } },
        { "named loop's recovery copy", true, { "Song * (not autosaved)", true }, { "Song *", true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Workflow w;
        w.window().restoreLastProject();

        if (c.named)
        {
            w.record (0, 4800, 1);
            w.saveAs ("Song");
        }

        {
            const FolderInTheWay blocked (c.named ? getRecoveryFolder() : getScratchLoopFolder());
            w.record (1, 2400, 2);
            w.autosave();

            EXPECT_TRUE (logHas ((c.named ? "Recovery copy not written: could not create " : "Save failed: could not create ")
                                 + (c.named ? getRecoverySnapshotFolder() : getScratchLoopFolder()).getFullPathName()));
            EXPECT_EQ (statusCardOf (w.window()), c.failing);
            EXPECT_TRUE (w.window().holdsChangesNowhereOnDisk());
        }

        w.autosave();
        EXPECT_EQ (statusCardOf (w.window()), c.written);
        EXPECT_FALSE (w.window().holdsChangesNowhereOnDisk());
    }
}

TEST (LoopPrompts, AQuitAsksFirstOnlyWhileTheLoopsTakesAreNowhereOnDisk)
{
    REQUIRE_DISPLAY();

    enum class Loop { scratch, scratchNotAutosaved, named, namedWithoutCopy, unnamedWithoutFolder };

    struct Case
    {
        const char* name;
        Loop loop;
        const char* question;   // none: quits at once
    };

    const Case cases[] {
        { "scratch loop autosaved", Loop::scratch, "" },
        { "scratch loop whose autosave fails", Loop::scratchNotAutosaved, "Keep this loop?" },
        { "named loop with its recovery copy", Loop::named, "" },
        { "named loop whose recovery copy fails", Loop::namedWithoutCopy, "Unsaved changes" },
        { "unnamed loop without a folder to autosave into", Loop::unnamedWithoutFolder, "Unsaved changes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Workflow w;
        w.window().restoreLastProject();
        std::unique_ptr<FolderInTheWay> blocked;

        if (c.loop == Loop::scratchNotAutosaved)
            blocked = std::make_unique<FolderInTheWay> (getScratchLoopFolder());

        if (c.loop == Loop::named || c.loop == Loop::namedWithoutCopy)
        {
            w.record (0, 4800, 1);
            w.saveAs ("Song");
        }

        if (c.loop == Loop::namedWithoutCopy)
            blocked = std::make_unique<FolderInTheWay> (getRecoveryFolder());

        if (c.loop == Loop::unnamedWithoutFolder)
        {
            w.window().autosaveUnavailable = true;
            w.window().startEmptyLoop ({});
        }

        // A take recorded since the last autosave tick.
        w.record (1, 2400, 2);
        int quits = 0;
        const auto quit = [&quits] { ++quits; };

        w.window().quitAfterUnsavedCheck (quit);

        if (juce::String (c.question).isEmpty())
        {
            EXPECT_EQ (quits, 1);
            EXPECT_EQ (openDialogTitle(), "");
            continue;
        }

        // Cancel stays; a second request meanwhile asks no second question; quitting without
        // saving quits.
        EXPECT_EQ (quits, 0);
        ASSERT_EQ (openDialogTitle(), c.question);
        w.window().quitAfterUnsavedCheck (quit);
        ASSERT_TRUE (answerDialog (0));
        EXPECT_EQ (openDialogTitle(), "") << "one question only";
        EXPECT_EQ (quits, 0);

        w.window().quitAfterUnsavedCheck (quit);
        ASSERT_EQ (openDialogTitle(), c.question);
        ASSERT_TRUE (answerDialog (2));
        EXPECT_EQ (quits, 1);
    }
}

TEST (LoopAutosave, ThePlugInNeverAutosavesAndKeepsAnotherLoopsRecoveryCopy)
{
    Workflow w (true);
    w.record (0, 4800, 1);
    w.autosave();
    EXPECT_FALSE (getRecoveryFolder().exists());
    EXPECT_FALSE (getScratchLoopFolder().exists());

    // The stand-alone looper's recovery copy of another loop.
    getRecoverySnapshotFolder().createDirectory();
    getRecoverySnapshotFolder().getChildFile ("project.xml").replaceWithText ("<copy/>");
    w.settings().setValue (SettingsKeys::recoveryTargetLoop, "/somewhere/else/project.xml");

    w.saveAs ("From Plugin");
    EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("project.xml").existsAsFile());
}

namespace
{
    /** A named loop saved five minutes ago, changed since and autosaved; then the looper
        starts again and answers "Restore autosave?" with the given result.
    */
    void startAgainWithARecoveryCopy (int answer)
    {
        Workflow w;
        const auto project = changeASavedLoop (w);
        w.autosave();
        ASSERT_TRUE (getRecoverySnapshotFolder().exists());

        // The next start.
        startAgain (w);

        EXPECT_TRUE (logHas ("Restoring last loop: " + project.getFullPathName()));
        EXPECT_EQ (openDialogTitle(), "Restore autosave?");
        ASSERT_TRUE (answerDialog (answer));

        const auto restored = answer == 1;
        EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), restored ? 2400 : 0);
        EXPECT_EQ (w.window().projectDirty, restored);
        EXPECT_EQ (w.window().currentProjectFile, project) << "the named loop stays current";
        EXPECT_TRUE (w.window().autosaveTimer.isTimerRunning());
        EXPECT_EQ (logHas ("Restored autosave; Save to write it back to the loop"), restored);

        if (! restored)
        {
            EXPECT_FALSE (getRecoveryFolder().exists());
            EXPECT_FALSE (w.settings().containsKey (SettingsKeys::recoveryTargetLoop));
            return;
        }

        // Until the restored loop is on disk again, its copy is: a crash now offers it again.
        EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("track-02.wav").existsAsFile());
        const auto writtenBefore = w.settings().getValue (SettingsKeys::recoveryWrittenAtMs);
        startAgain (w);
        ASSERT_EQ (openDialogTitle(), "Restore autosave?");
        ASSERT_TRUE (answerDialog (1));
        EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), 2400);

        // The next autosave writes the restored loop as the new copy; the save clears it.
        project.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5));
        w.autosave();
        EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("track-02.wav").existsAsFile());
        EXPECT_NE (w.settings().getValue (SettingsKeys::recoveryWrittenAtMs), writtenBefore);
        w.save();
        EXPECT_FALSE (getRecoveryFolder().exists());
    }
}

TEST (LoopRecovery, AtStartANewerRecoveryCopyIsOfferedAndRestored)
{
    REQUIRE_DISPLAY();
    startAgainWithARecoveryCopy (1);
}

TEST (LoopRecovery, AtStartANewerRecoveryCopyIsOfferedAndDiscarded)
{
    REQUIRE_DISPLAY();
    startAgainWithARecoveryCopy (0);
}

TEST (LoopRecovery, ACopyStillBeingWrittenIsJudgedOnceItIsWhole)
{
    REQUIRE_DISPLAY();
    Workflow w;
    changeASavedLoop (w);

    {
        // The copy is on disk, its settings are not written yet.
        HeldAutosaves held (w.window().autosaveWriter);
        w.window().autosaveTick();
        w.window().checkRecoverySnapshot();
    }

    EXPECT_EQ (openDialogTitle(), "Restore autosave?");
    EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("track-02.wav").existsAsFile());
    EXPECT_TRUE (MainComponent::getLibraryLoops().contains (w.library().getChildFile ("Song")));
    EXPECT_EQ (MainComponent::getLibraryLoops().size(), 1) << "nothing was taken for an unknown copy";
    answerDialog (0);
}

TEST (LoopRecovery, TheCopyAskedAboutIsNotWrittenOverWhileTheQuestionIsOpen)
{
    REQUIRE_DISPLAY();
    Workflow w;
    changeASavedLoop (w);
    w.autosave();

    startAgain (w);
    ASSERT_EQ (openDialogTitle(), "Restore autosave?");

    // Keys and MIDI still reach the loop behind the question, and the autosave still ticks.
    w.record (0, 1200, 3);
    w.autosave();
    EXPECT_EQ (savedLengths (getRecoverySnapshotFolder()), (std::vector<int> { 4800, 2400 }));

    ASSERT_TRUE (answerDialog (1));
    EXPECT_EQ (w.engine.getTrack (0).lengthSamples.load(), 4800);
    EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), 2400);
}

namespace
{
    /** "Song" changed since its last save and autosaved, then the looper starts again with
        Song's folder away, as on a drive that is not mounted: a scratch loop opens and the
        copy stays. Song's project file.
    */
    juce::File startAgainWithSongsDriveUnmounted (Workflow& w, const juce::File& mountPoint)
    {
        const auto project = changeASavedLoop (w);
        w.autosave();
        EXPECT_EQ (savedLengths (getRecoverySnapshotFolder()), (std::vector<int> { 4800, 2400 }));

        const auto song = project.getParentDirectory();
        EXPECT_TRUE (mountPoint.createDirectory().wasOk() && song.moveFileTo (mountPoint.getChildFile ("Song")));
        startAgain (w);

        EXPECT_TRUE (logHas ("Last loop no longer at " + project.getFullPathName() + "; starting a fresh scratch loop"));
        EXPECT_TRUE (w.window().isScratchLoop());
        EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("project.xml").existsAsFile()) << "kept, not judged";
        return project;
    }

    /** The library holds one kept recovery copy, of Song as it was autosaved, and says whose. */
    void expectSongsCopyKeptInTheLibrary (const juce::File& project)
    {
        juce::Array<juce::File> kept;

        for (const auto& loop : MainComponent::getLibraryLoops())
            if (loop.getFileName().startsWith ("Recovered autosave "))
                kept.add (loop);

        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (savedLengths (kept[0]), (std::vector<int> { 4800, 2400 }));
        EXPECT_TRUE (logHas ("An autosave of " + project.getFullPathName() + " is kept in " + kept[0].getFullPathName()));
    }
}

TEST (LoopRecovery, ACopyOfALoopThatIsNotOpenAtStartGoesToTheLibraryNotAway)
{
    Workflow w;
    const juce::File mountPoint (w.home.getFolder().getChildFile ("drive"));
    const auto project = startAgainWithSongsDriveUnmounted (w, mountPoint);

    // A take played in the scratch loop makes it the last loop; the start after judges the
    // copy against it.
    w.record (0, 1200, 3);
    w.autosave();
    startAgain (w);

    EXPECT_TRUE (w.window().isScratchLoop());
    EXPECT_EQ (openDialogTitle(), "");
    expectSongsCopyKeptInTheLibrary (project);
    EXPECT_FALSE (getRecoverySnapshotFolder().exists());
    EXPECT_FALSE (w.settings().containsKey (SettingsKeys::recoveryTargetLoop));
}

TEST (LoopRecovery, ACopyThisSessionDidNotWriteGoesToTheLibraryBeforeAnAutosaveWritesOverIt)
{
    // Once Song's drive is mounted again, Song is opened from the library, or another loop is.
    for (const auto openSong : { true, false })
    {
        SCOPED_TRACE (openSong ? "Song opened" : "another loop opened");
        Workflow w;
        const juce::File mountPoint (w.home.getFolder().getChildFile ("drive"));
        const auto project = startAgainWithSongsDriveUnmounted (w, mountPoint);
        ASSERT_TRUE (mountPoint.getChildFile ("Song").moveFileTo (project.getParentDirectory()));

        w.record (0, 3600, 4);
        w.saveAs ("Other");
        const auto opened = openSong ? project : w.window().currentProjectFile;
        ASSERT_TRUE (w.window().loadProject (opened, true));

        w.record (1, 1200, 5);
        w.autosave();

        expectSongsCopyKeptInTheLibrary (project);
        EXPECT_EQ (w.settings().getValue (SettingsKeys::recoveryTargetLoop), opened.getFullPathName());
        EXPECT_EQ (savedLengths (getRecoverySnapshotFolder()),
                   (openSong ? std::vector<int> { 4800, 1200 } : std::vector<int> { 3600, 1200 }));

        // This session's own copy is written over by the next autosave, not kept again.
        w.record (1, 600, 6);
        w.autosave();
        EXPECT_EQ (savedLengths (getRecoverySnapshotFolder()),
                   (openSong ? std::vector<int> { 4800, 600 } : std::vector<int> { 3600, 600 }));
        expectSongsCopyKeptInTheLibrary (project);
    }
}

TEST (LoopRecovery, ACopyIsDeletedOnlyOnceItsOwnLoopWasSavedAfterItOrItsChangesAreGivenUp)
{
    REQUIRE_DISPLAY();

    // Song saved after its copy was written, while another loop is open: the copy is older
    // than the loop, and goes.
    {
        Workflow w;
        const auto project = changeASavedLoop (w);
        w.autosave();
        project.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));
        w.record (0, 3600, 4);
        w.saveAs ("Other");
        startAgain (w);

        EXPECT_FALSE (getRecoveryFolder().exists());
        EXPECT_FALSE (w.settings().containsKey (SettingsKeys::recoveryTargetLoop));
        EXPECT_EQ (MainComponent::getLibraryLoops().size(), 2) << "Song and Other only";
    }

    // "Don't save" gives up the changes this session's copy holds; the next loop's copy does
    // not keep them in the library.
    {
        Workflow w;
        changeASavedLoop (w);
        w.autosave();
        ASSERT_TRUE (getRecoverySnapshotFolder().exists());

        w.window().runAfterUnsavedCheck ([&w] { w.window().newScratchLoop(); });
        ASSERT_EQ (openDialogTitle(), "Unsaved changes");
        ASSERT_TRUE (answerDialog (2));
        EXPECT_FALSE (getRecoveryFolder().exists());
        EXPECT_TRUE (w.window().isScratchLoop());
    }
}

//==============================================================================
namespace
{
    /** A settings file lost or set aside as damaged: nothing names the last loop or the
        recovery copy any more.
    */
    void loseSettings (Workflow& w)
    {
        for (const auto* key : { SettingsKeys::lastProjectFile, SettingsKeys::recoveryTargetLoop, SettingsKeys::recoveryWrittenAtMs })
            w.settings().removeValue (key);
    }
}

TEST (LoopRecovery, LostSettingsReopenTheScratchLoopAndKeepTheRecoveryCopy)
{
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);
    w.autosave();
    ASSERT_TRUE (getScratchLoopFolder().getChildFile ("project.xml").existsAsFile());

    // A recovery copy of a named loop, written by an earlier session.
    ASSERT_TRUE (saveProjectToFolder (w.window().captureProjectSnapshot(), getRecoverySnapshotFolder()).ok);

    loseSettings (w);
    startAgain (w);

    EXPECT_TRUE (logHas ("Restoring scratch loop: " + getScratchLoopFolder().getChildFile ("project.xml").getFullPathName()));
    EXPECT_TRUE (w.window().isScratchLoop());
    EXPECT_EQ (w.engine.getTrack (0).lengthSamples.load(), 4800) << "the autosaved take is back";
    EXPECT_TRUE (getScratchLoopFolder().getChildFile ("track-01.wav").existsAsFile());
    EXPECT_EQ (w.settings().getValue (SettingsKeys::lastProjectFile), getScratchLoopFolder().getChildFile ("project.xml").getFullPathName());

    // The copy is kept in the library under a name of its own, where no later copy reaches it.
    const auto kept = MainComponent::getLibraryLoops();
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Recovered autosave "));
    EXPECT_TRUE (logHas ("An autosave of an unknown loop is kept in " + kept[0].getFullPathName()));
    const auto keptBytes = bytesOf (kept[0].getChildFile ("track-01.wav"));
    ASSERT_GT (keptBytes.getSize(), 0u);

    w.record (0, 2400, 7);
    w.saveAs ("Another");
    w.record (1, 1200, 8);
    w.autosave();
    EXPECT_EQ (w.settings().getValue (SettingsKeys::recoveryTargetLoop), w.window().currentProjectFile.getFullPathName());
    EXPECT_EQ (bytesOf (kept[0].getChildFile ("track-01.wav")), keptBytes);
}

TEST (LoopRecovery, AnUnknownCopyFoundByAnAutosaveIsKeptBeforeTheNewCopyIsWritten)
{
    // The settings were lost while the looper ran: the copy on disk names no loop.
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Song");
    ASSERT_TRUE (saveProjectToFolder (w.window().captureProjectSnapshot(), getRecoverySnapshotFolder()).ok);
    const auto unknownCopy = readProjectFile (getRecoverySnapshotFolder().getChildFile ("project.xml"), 2);

    w.record (1, 2400, 2);
    w.autosave();

    const auto kept = MainComponent::getLibraryLoops();
    ASSERT_EQ (kept.size(), 2) << "Song and the kept copy";
    const auto& copy = kept[0].getFileName() == "Song" ? kept[1] : kept[0];
    EXPECT_EQ (readProjectFile (copy.getChildFile ("project.xml"), 2).tracks.size(), unknownCopy.tracks.size());
    EXPECT_EQ (readProjectFile (getRecoverySnapshotFolder().getChildFile ("project.xml"), 2).tracks.size(), 2u);
}

TEST (LoopRecovery, AnUnreadableScratchLoopIsSetAsideNotDeleted)
{
    // Whether the settings still name the scratch loop or were lost, the unreadable loop and
    // its takes are moved beside the scratch folder and a fresh scratch loop starts.
    for (const auto settingsLost : { false, true })
    {
        SCOPED_TRACE (settingsLost ? "settings lost" : "settings kept");
        Workflow w;
        autosaveAScratchTake (w);

        const auto scratch = getScratchLoopFolder();
        ASSERT_TRUE (scratch.getChildFile ("project.xml").replaceWithText ("not a loop"));

        if (settingsLost)
            loseSettings (w);

        startAgain (w);

        const auto aside = scratch.getSiblingFile ("scratch.damaged");
        EXPECT_TRUE (aside.getChildFile ("track-01.wav").existsAsFile());
        EXPECT_EQ (aside.getChildFile ("project.xml").loadFileAsString(), "not a loop");
        EXPECT_TRUE (logHas ("Scratch loop " + scratch.getFullPathName() + " could not be read; moved to " + aside.getFullPathName()));
        EXPECT_TRUE (w.window().isScratchLoop());
        EXPECT_EQ (w.engine.getTrack (0).lengthSamples.load(), 0);
        EXPECT_TRUE (logHas ("New scratch loop"));
        aside.deleteRecursively();
    }
}

TEST (LoopRecovery, AnAutosaveStoppedPartWayComesBackWholeAtTheNextStart)
{
    Workflow w;
    w.window().newScratchLoop();
    w.record (0, 4800, 1);
    w.autosave();

    // A new take, and an autosave killed just after it set the earlier take aside.
    w.record (0, 4800, 7);
    StagedFileSet::setStepObserverForTesting ([] (int step) { return step == 2; });
    w.autosave();
    StagedFileSet::setStepObserverForTesting (nullptr);
    ASSERT_FALSE (getScratchLoopFolder().getChildFile ("track-01.wav").exists());

    startAgain (w);

    EXPECT_EQ (w.engine.getTrack (0).lengthSamples.load(), 4800);
    EXPECT_NEAR (w.engine.getTrack (0).loopBuffer.getSample (1, 4799), loopSample (7, 1, 4799), kSampleStep) << "the new take, whole";
    EXPECT_TRUE (logHas ("Finished a save of " + getScratchLoopFolder().getFullPathName() + " that was stopped part way"));
    EXPECT_FALSE (logHas ("audio missing"));
}

TEST (LoopRecovery, AFirstAutosaveIntoAFreshScratchFolderStoppedAtAnyStepIsKeptAtTheNextStart)
{
    using ProjectTestSupport::ScopedCommitStop;

    // The steps of the first save of a fresh folder: the record, each file moved in, the
    // record's removal.
    int steps = 0;
    {
        Workflow w;
        w.engine.loopMemoryBudgetBytes = startWithAScratchLoopThatDoesNotFit (w);
        w.record (0, 2400, 2);
        const ScopedCommitStop never (-1);
        w.autosave();
        steps = ScopedCommitStop::getStepsSeen();
    }

    ASSERT_GE (steps, 3);

    for (int stop = 1; stop <= steps; ++stop)
    {
        SCOPED_TRACE ("stopped after step " + juce::String (stop));
        Workflow w;
        const auto budget = startWithAScratchLoopThatDoesNotFit (w);
        const auto fresh = getScratchLoopFolder().getSiblingFile ("scratch-2");
        ASSERT_EQ (w.window().getSessionScratchFolder(), fresh);
        w.record (0, 2400, 2);

        {
            const ScopedCommitStop kill (stop);
            w.autosave();
        }

        // The next start, with room for the loop that did not fit: the session's take is in
        // the library, whole, whichever step its save stopped at.
        w.engine.loopMemoryBudgetBytes = budget;
        startAgain (w);
        EXPECT_EQ (w.window().currentProjectFile, scratchProject());
        EXPECT_FALSE (fresh.exists());

        const auto library = MainComponent::getLibraryLoops();
        ASSERT_EQ (library.size(), 1);
        EXPECT_TRUE (library[0].getFileName().startsWith ("Autosaved loop "));
        EXPECT_EQ (savedLengths (library[0]), std::vector<int> { 2400 });
    }
}

TEST (LoopAutosave, ATakeThatCouldNotBeReadIsKeptBesideTheLoopNotOverwrittenBySilence)
{
    // The scratch loop's autosave and a named loop's Save alike.
    for (const auto named : { false, true })
    {
        SCOPED_TRACE (named ? "named loop, Save" : "scratch loop, autosave");
        Workflow w;
        w.window().newScratchLoop();
        w.record (0, 4800, 1);
        w.record (1, 2400, 2);

        if (named)
            w.saveAs ("Kept");
        else
            w.autosave();

        const auto project = w.window().currentProjectFile;
        const auto wav = project.getSiblingFile ("track-01.wav");

        // Its header zeroed, its audio intact: it opens as a silent track.
        juce::MemoryBlock damaged;
        ASSERT_TRUE (wav.loadFileAsData (damaged));
        std::memset (damaged.getData(), 0, 44);
        ASSERT_TRUE (wav.replaceWithData (damaged.getData(), damaged.getSize()));
        ASSERT_TRUE (w.window().loadProject (project, true));
        EXPECT_EQ (w.engine.getTrack (0).loopBuffer.getMagnitude (0, 4800), 0.0f);

        w.record (1, 2400, 3);

        if (named)
            w.save();
        else
            w.autosave();

        EXPECT_FALSE (w.window().projectDirty) << "saved";
        juce::MemoryBlock kept;
        ASSERT_TRUE (project.getSiblingFile ("track-01.unreadable.wav").loadFileAsData (kept));
        EXPECT_TRUE (kept == damaged) << "the take's bytes, as they were";
        EXPECT_TRUE (logHas ("Could not read " + wav.getFullPathName() + "; kept it as track-01.unreadable.wav"));
    }
}

TEST (LoopRecovery, AScratchLoopThatDoesNotFitStaysAndOpensAtTheNextStartWithRoom)
{
    Workflow w;
    const auto budget = startWithAScratchLoopThatDoesNotFit (w);
    const auto scratch = getScratchLoopFolder();

    EXPECT_TRUE (logHas ("Load failed: the loop needs "));
    EXPECT_TRUE (logHas ("Scratch loop " + scratch.getFullPathName() + " does not fit at this start; it is kept and opened at the next start"));
    EXPECT_FALSE (scratch.getSiblingFile ("scratch.damaged").exists());
    EXPECT_EQ (savedLengths (scratch), std::vector<int> { 4800 });
    EXPECT_EQ (w.settings().getValue (SettingsKeys::lastProjectFile), scratchProject().getFullPathName());

    // The session autosaves beside it, and "New" starts afresh there.
    const auto fresh = scratch.getSiblingFile ("scratch-2");
    EXPECT_TRUE (w.window().isScratchLoop());
    EXPECT_EQ (w.window().currentProjectFile, fresh.getChildFile ("project.xml"));
    w.record (0, 2400, 2);
    w.autosave();
    EXPECT_EQ (savedLengths (fresh), std::vector<int> { 2400 });
    w.window().newScratchLoop();
    w.record (1, 1200, 3);
    w.autosave();
    EXPECT_EQ (savedLengths (fresh), std::vector<int> { 1200 });
    EXPECT_EQ (savedLengths (scratch), std::vector<int> { 4800 });
    EXPECT_EQ (w.settings().getValue (SettingsKeys::lastProjectFile), scratchProject().getFullPathName());

    // With room, the next start opens the kept loop; the session's loop goes to the library.
    w.engine.loopMemoryBudgetBytes = budget;
    startAgain (w);
    EXPECT_EQ (w.window().currentProjectFile, scratchProject());
    EXPECT_EQ (w.engine.getTrack (0).lengthSamples.load(), 4800);
    EXPECT_FALSE (fresh.exists());

    const auto library = MainComponent::getLibraryLoops();
    ASSERT_EQ (library.size(), 1);
    EXPECT_TRUE (library[0].getFileName().startsWith ("Autosaved loop "));
    EXPECT_EQ (savedLengths (library[0]), std::vector<int> { 1200 });
    EXPECT_TRUE (logHas ("The autosaved loop of an earlier session is kept in " + library[0].getFullPathName()));
}

TEST (LoopRecovery, AScratchLoopThatDoesNotFitIsKeptInTheLibraryWhenTheSessionMovesOnToAnotherLoop)
{
    // Once the settings name another loop, the next start does not open the loop that did not
    // fit, and a "New" there would delete the scratch folder: it goes to the library first.
    Workflow w;
    w.engine.loopMemoryBudgetBytes = startWithAScratchLoopThatDoesNotFit (w);
    const auto scratch = getScratchLoopFolder();
    w.record (0, 2400, 2);
    w.saveAs ("Other");

    const auto library = MainComponent::getLibraryLoops();
    const auto kept = std::find_if (library.begin(), library.end(), [] (const juce::File& f) { return f.getFileName().startsWith ("Autosaved loop "); });
    ASSERT_NE (kept, library.end());
    EXPECT_EQ (savedLengths (*kept), std::vector<int> { 4800 });
    EXPECT_TRUE (logHas ("The scratch loop that did not fit at this start is kept in " + kept->getFullPathName()));
    EXPECT_EQ (w.settings().getValue (SettingsKeys::lastProjectFile), w.window().currentProjectFile.getFullPathName());

    startAgain (w);
    w.window().newScratchLoop();
    EXPECT_EQ (savedLengths (*kept), std::vector<int> { 4800 });
    EXPECT_FALSE (scratch.getChildFile ("project.xml").existsAsFile());
}

TEST (LoopRecovery, AScratchLoopThatCannotBeMovedAsideLeavesAPlaceToAutosaveOrTheWindowSaysThereIsNone)
{
    for (const auto freshFolderMade : { true, false })
    {
        SCOPED_TRACE (freshFolderMade ? "a fresh folder beside it" : "no folder at all");
        Workflow w;
        autosaveAScratchTake (w);
        const auto scratch = getScratchLoopFolder();
        ASSERT_TRUE (scratchProject().replaceWithText ("not a loop"));

        startAgain (w, [freshFolderMade] (MainComponent& window)
        {
            window.setLoopFolderAside = [] (const juce::File&) { return juce::File(); };

            if (! freshFolderMade)
                window.createLoopFolder = [] (const juce::File&) { return false; };
        });

        EXPECT_TRUE (logHas ("Scratch loop " + scratch.getFullPathName() + " could not be read nor moved aside; it is left as it is"));
        w.record (0, 2400, 2);
        w.autosave();

        const auto fresh = scratch.getSiblingFile ("scratch-2");

        if (freshFolderMade)
        {
            EXPECT_EQ (savedLengths (fresh), std::vector<int> { 2400 });
            EXPECT_EQ (w.window().projectLabel.getText(), "scratch (autosaves)");
        }
        else
        {
            EXPECT_FALSE (fresh.exists());
            EXPECT_TRUE (logHas ("No folder to autosave into (could not create " + fresh.getFullPathName()
                                 + "); this loop is kept only when you save it"));
            EXPECT_EQ (w.window().currentProjectFile, juce::File());
            EXPECT_EQ (w.window().projectLabel.getText(), "Unsaved loop (no autosave)");
        }

        // Neither an autosave nor "New" reaches the loop left where it was.
        w.window().newScratchLoop();
        EXPECT_EQ (scratchProject().loadFileAsString(), "not a loop");
        EXPECT_TRUE (scratch.getChildFile ("track-01.wav").existsAsFile());
    }
}

TEST (LoopRecovery, AFreshStartOnAnEmptyMachineStartsAScratchLoopAndWritesNothing)
{
    Workflow w;
    w.window().restoreLastProject();

    EXPECT_TRUE (w.window().isScratchLoop());
    EXPECT_TRUE (logHas ("New scratch loop"));
    EXPECT_FALSE (logHas ("Restoring"));
    EXPECT_FALSE (getScratchLoopFolder().exists());
    EXPECT_FALSE (getRecoveryFolder().exists());
    EXPECT_FALSE (getScratchLoopFolder().getSiblingFile ("scratch.damaged").exists());
}

TEST (LoopRecovery, ARestoreThatFailsKeepsTheCopyAndOffersItAgain)
{
    REQUIRE_DISPLAY();
    Workflow w;
    w.record (0, 4800, 1);
    w.saveAs ("Song");
    const auto project = w.window().currentProjectFile;
    project.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5));
    const auto longTake = w.engine.getInitialLoopSamples() * 2;
    w.record (1, longTake, 2);
    w.autosave();

    // The copy, with its long take, does not fit the memory the loop may use on this start;
    // the saved loop does.
    const auto budget = w.engine.loopMemoryBudgetBytes.load();
    w.engine.loopMemoryBudgetBytes = w.engine.estimateProjectMemory (readProjectFile (project, 2), project.getParentDirectory());
    startAgain (w);
    ASSERT_EQ (openDialogTitle(), "Restore autosave?");
    ASSERT_TRUE (answerDialog (1));

    EXPECT_TRUE (logHas ("Autosave not restored; it is kept and offered again at the next start"));
    EXPECT_TRUE (getRecoverySnapshotFolder().getChildFile ("project.xml").existsAsFile());
    EXPECT_EQ (w.settings().getValue (SettingsKeys::recoveryTargetLoop), project.getFullPathName());

    // The next start offers it again, and now it loads.
    w.engine.loopMemoryBudgetBytes = budget;
    startAgain (w);
    ASSERT_EQ (openDialogTitle(), "Restore autosave?");
    ASSERT_TRUE (answerDialog (1));
    EXPECT_EQ (w.engine.getTrack (1).lengthSamples.load(), longTake);
    EXPECT_TRUE (getRecoveryFolder().exists()) << "kept until the loop is saved or autosaved again";
    w.save();
    EXPECT_FALSE (getRecoveryFolder().exists());
}
