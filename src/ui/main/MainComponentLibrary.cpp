#include "ui/main/MainComponent.h"
#include "project/LoopFolder.h"
#include "project/LoopLibrary.h"
#include "project/LoopZip.h"
#include "project/LoopZipChoosers.h"
#include "project/SafeFileWriting.h"
#include "services/PrivateTemporaryFolder.h"
#include "services/RegularFile.h"
#include "services/UserFolders.h"

//==============================================================================
juce::Array<juce::File> MainComponent::getLibraryLoops()
{
    auto folders = getLoopLibraryFolder().findChildFiles (juce::File::findDirectories, false, "*",
                                                          juce::File::FollowSymlinks::no);

    // A loop whose save was stopped part way is listed as it is once that save is finished.
    for (const auto& folder : folders)
        finishInterruptedSave (folder);

    removeFoldersWithoutProjectFile (folders);

    // Newest first with time-stamp names: descending by path, case-blind.
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) > 0;
    });

    return folders;
}

void MainComponent::addLibraryItems (juce::PopupMenu& menu, const juce::String& noneText,
                                     std::function<void (const juce::File&)> onChoose)
{
    const auto loops = getLibraryLoops();

    if (loops.isEmpty())
        menu.addItem (noneText, false, false, nullptr);

    for (const auto& folder : loops)
        menu.addItem (folder.getFileName(), [onChoose, projectFile = folder.getChildFile ("project.xml")] { onChoose (projectFile); });
}

void MainComponent::showLibraryMenu()
{
    makeLibraryMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopsButton));
}

juce::PopupMenu MainComponent::makeLibraryMenu()
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    const auto recorded = hasRecordedContent();

    juce::PopupMenu replace;
    addLibraryItems (replace, "No loops in library", [safeThis] (const juce::File& projectFile)
    {
        if (safeThis != nullptr)
            safeThis->replaceFromLibrary (projectFile);
    });

    juce::PopupMenu menu;
    menu.addSubMenu ("Replace from library", replace);
    menu.addSeparator();
    menu.addItem ("Export to library...", recorded, false, [safeThis] { if (safeThis != nullptr) safeThis->promptExportToLibrary(); });
    menu.addItem ("Export to zip...", recorded, false, [safeThis] { if (safeThis != nullptr) safeThis->shareAsZip(); });
    menu.addItem ("Import zip to library...", [safeThis] { if (safeThis != nullptr) safeThis->chooseZipToImport (false); });
    return menu;
}

void MainComponent::replaceFromLibrary (const juce::File& projectFile)
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    const auto load = [safeThis, projectFile]
    {
        if (safeThis != nullptr)
            safeThis->loadProject (projectFile, true);
    };

    // The loaded loop becomes the current one, so a later save writes back where it came from.
    confirmAction ("Replace the current loop?",
                   "This replaces the loops in this plugin instance with the chosen library loop. Your library copy is not changed.",
                   load);
}

void MainComponent::showLoopsMenu()
{
    makeLoopsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopsButton));
}

juce::PopupMenu MainComponent::makeLoopsMenu()
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    const auto recorded = hasRecordedContent();
    const auto scratch = isScratchLoop();

    const auto afterCheck = [safeThis] (std::function<void (MainComponent&)> action)
    {
        return [safeThis, action]
        {
            if (safeThis != nullptr)
                safeThis->runAfterUnsavedCheck ([safeThis, action] { if (safeThis != nullptr) action (*safeThis); });
        };
    };

    juce::PopupMenu open;
    addLibraryItems (open, "No saved loops found", [afterCheck] (const juce::File& projectFile)
    {
        afterCheck ([projectFile] (MainComponent& window) { window.loadProject (projectFile, true); })();
    });

    juce::PopupMenu menu;
    menu.addItem ("New", afterCheck ([] (MainComponent& window) { window.newScratchLoop(); }));
    menu.addSubMenu ("Open loop", open);
    menu.addItem ("Import from zip...", afterCheck ([] (MainComponent& window) { window.chooseZipToImport (true); }));
    menu.addSeparator();
    menu.addItem ("Save", [safeThis, scratch]
    {
        if (safeThis == nullptr)
            return;

        if (scratch)
            safeThis->promptSaveProjectAs ({});
        else
            safeThis->saveCurrentProject ({});
    });
    menu.addItem ("Save as...", [safeThis] { if (safeThis != nullptr) safeThis->promptSaveProjectAs ({}); });
    menu.addItem ("Rename...", ! scratch && currentProjectFile != juce::File(), false,
                  [safeThis] { if (safeThis != nullptr) safeThis->promptRenameProject(); });
    menu.addItem ("Share...", recorded, false, [safeThis] { if (safeThis != nullptr) safeThis->shareAsZip(); });
    return menu;
}

//==============================================================================
void MainComponent::promptExportToLibrary()
{
    if (! hasRecordedContent())
    {
        devLog ("Export to library: nothing to export yet (record a loop first)");
        return;
    }

    askForName ("Export to library", "Name this loop in your library:", makeTimeStampName(),
                [this] (const juce::String& text) { exportToLibrary (text); });
}

void MainComponent::exportToLibrary (const juce::String& text)
{
    if (refuseWhileSaving ("Export to library"))
        return;

    const auto name = juce::File::createLegalFileName (text).trim();

    if (name.isEmpty())
    {
        devLog ("Export to library: name is empty or has no legal characters");
        return;
    }

    const auto target = findFreeLibraryFolder (name);

    startLoopSave (target, [this, target] (const ProjectFileResult& result)
    {
        if (result.ok)
            devLog ("Exported " + juce::String (result.count) + " loop(s) to library: " + target.getFileName());
        else
            devLog ("Export to library failed: " + result.error);
    });
}

void MainComponent::shareAsZip()
{
    if (refuseWhileSaving ("Share"))
        return;

    if (! hasRecordedContent())
    {
        devLog ("Share: nothing to export yet (record a loop first)");
        return;
    }

    const auto name = audioBackend->isPlugin() || isScratchLoop() || currentProjectFile == juce::File()
                          ? makeTimeStampName()
                          : currentProjectFile.getParentDirectory().getFileName();

    // The loop and its zip are staged in a folder of this share's own, which goes with the
    // chooser's callback that holds it: once the callback ran (a file chosen or not), or when
    // the chooser is destroyed unanswered (replaced, or its window closed).
    const auto staging = std::make_shared<PrivateTemporaryFolder> ("whirly-share-");

    if (! staging->wasCreated())
    {
        devLog ("Share: could not stage export - " + staging->getError());
        return;
    }

    const auto loopFolder = staging->getFolder().getChildFile (name);
    const auto stagedZip = staging->getFolder().getChildFile (name + ".zip");

    // The loop is written into the staging folder and zipped on the save's thread; a zip that
    // fails turns the result into a failure of its own.
    auto zipFailed = std::make_shared<bool> (false);

    const auto zipTheLoop = [staging, loopFolder, stagedZip, zipFailed] (ProjectFileResult& saved)
    {
        ProjectFileResult zipped;

        try
        {
            zipped = exportProjectZip (loopFolder, stagedZip);
        }
        catch (const std::bad_alloc&)
        {
            zipped.error = "out of memory while zipping the loop";
        }

        loopFolder.deleteRecursively();

        if (! zipped.ok)
        {
            *zipFailed = true;
            saved.ok = false;
            saved.error = zipped.error;
        }
    };

    startLoopSave (loopFolder, [this, staging, name, zipFailed] (const ProjectFileResult& saved)
    {
        // The staging folder goes with the last holder of it: at once, unless a chooser opens
        // (the looper closing opens none).
        if (saved.ok)
        {
            if (! loopSaveFollowUpsDropped)
                chooseWhereToShare (name, staging);
        }
        else
        {
            devLog ((*zipFailed ? "Share: export failed - " : "Share: could not stage export - ") + saved.error);
        }
    }, zipTheLoop);
}

void MainComponent::chooseWhereToShare (const juce::String& name, std::shared_ptr<PrivateTemporaryFolder> staging)
{
    const auto stagedZip = staging->getFolder().getChildFile (name + ".zip");
    zipChooser = makeExportZipChooser (getDocumentsOrHomeFolder().getChildFile (name + ".zip"));

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    zipChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::warnAboutOverwriting,
                             [safeThis, stagedZip, staging] (const juce::FileChooser& chooser)
    {
        if (safeThis != nullptr)
            safeThis->writeSharedZip (chooser.getResult(), stagedZip);
    });
}

void MainComponent::writeSharedZip (const juce::File& chosen, const juce::File& stagedZip)
{
    // The staged zip is moved onto the chosen file, or, from another file system, copied
    // beside it with every write checked and then renamed over it: a full disk or a failed
    // write never leaves the user's earlier file half-written or gone.
    if (chosen != juce::File())
    {
        if (moveFileReplacing (stagedZip, chosen))
            devLog ("Exported project to " + chosen.getFullPathName());
        else
            devLog ("Export: could not write " + chosen.getFullPathName());
    }

    stagedZip.deleteFile();
}

void MainComponent::chooseZipToImport (bool loadAfterImport)
{
    zipChooser = makeImportZipChooser (getDocumentsOrHomeFolder());

    const juce::Component::SafePointer<MainComponent> safeThis (this);
    zipChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [safeThis, loadAfterImport] (const juce::FileChooser& chooser)
    {
        if (safeThis != nullptr && ! chooser.getURLResults().isEmpty())
            safeThis->importZipToLibrary (chooser.getURLResults().getFirst(), loadAfterImport);
    });
}

void MainComponent::importZipToLibrary (const juce::URL& chosen, bool loadAfterImport)
{
    // A chosen file that is a FIFO or a device would block the import or never end.
    const auto input = chosen.isLocalFile()
                         ? std::unique_ptr<juce::InputStream> (openRegularFile (chosen.getLocalFile()))
                         : chosen.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));

    if (input == nullptr)
    {
        devLog ("Import: could not open input stream");
        return;
    }

    // The copy goes into a folder of the import's own, gone with everything in it when done.
    const PrivateTemporaryFolder staging ("whirly-import-");

    if (! staging.wasCreated())
    {
        devLog ("Import: " + staging.getError());
        return;
    }

    const auto temporary = staging.getFolder().getChildFile ("import.zip");

    {
        auto file = std::make_unique<juce::FileOutputStream> (temporary, 16384);

        if (! file->openedOk())
        {
            devLog ("Import: could not open temp file " + temporary.getFullPathName());
            return;
        }

        file->setPosition (0);
        file->truncate();

        // Every write is checked: a full temporary folder is reported as what it is, not as
        // a zip with no entries.
        CheckedFileOutputStream output (std::move (file));
        const auto copied = output.writeFromInputStream (*input, -1);

        if (! output.allWritesSucceeded() || ! input->isExhausted() || copied < 0)
        {
            devLog ("Import: could not write temp file " + temporary.getFullPathName());
            return;
        }
    }

    // A loop that could not be opened in the memory it may use is not unpacked either.
    ZipImportLimits limits;
    limits.maxUnpackedBytes = juce::jmin (limits.maxUnpackedBytes, engine->loopMemoryBudgetBytes.load());

    // The copy has a temporary name; a loop at the zip's root is named after the chosen file.
    const auto chosenName = chosen.isLocalFile() ? chosen.getLocalFile().getFileName()
                                                 : juce::URL::removeEscapeChars (chosen.getFileName());
    const auto result = importLoopIntoLibrary (temporary, chosenName, getLoopLibraryFolder(), limits);

    if (! result.ok)
    {
        devLog ("Import: " + result.error);
        return;
    }

    devLog ("Imported loop to library: " + result.file.getFileName());

    if (loadAfterImport)
        loadProject (result.file.getChildFile ("project.xml"), true);
}
