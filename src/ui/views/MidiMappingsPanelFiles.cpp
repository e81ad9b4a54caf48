/*
 * Handles the panel's dialogs, all asynchronous. Each request goes out through the replaceable
 * showMessageBox or chooseFile, and its reply comes back to a lambda holding a SafePointer, so a
 * reply that arrives after the panel is deleted does nothing. Export writes the registry's current
 * bindings to the chosen file. Import reads a file, replaces the bindings and reports the change
 * through bindingsChanged, which also rebuilds the rows.
 */
#include "ui/views/MidiMappingsPanel.h"

#include "controls/ControlsFile.h"
#include "services/UserFolders.h"

// The panel's dialogs: "Clear All", the controls file's export and import, and their choosers.

//==============================================================================
void MidiMappingsPanel::confirmClearAll()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Clear all control bindings?")
                             .withMessage ("This removes every keyboard and MIDI binding. Cannot be undone.")
                             .withButton ("Clear")
                             .withButton ("Cancel");

    showMessageBox (options, [safe = SafePointer<MidiMappingsPanel> (this)] (int result)
    {
        // 1 is the first button, "Clear"; "Cancel" or Escape gives 0 and leaves the bindings.
        if (result == 1 && safe != nullptr)
            safe->clearAllBindings();
    });
}

void MidiMappingsPanel::showFailure (const juce::String& title, const juce::String& message)
{
    // No reply is needed; the default showMessageBox puts a callback that does nothing in place of
    // nullptr.
    showMessageBox (juce::MessageBoxOptions()
                        .withIconType (juce::MessageBoxIconType::WarningIcon)
                        .withTitle (title)
                        .withMessage (message)
                        .withButton ("OK"),
                    nullptr);
}

//==============================================================================
void MidiMappingsPanel::chooseExportFile()
{
    // true makes this a save chooser that warns before overwriting, starting at the default
    // controls file.
    chooseFile ({ "Export controls", ControlsFile::getDefaultFile(), "*.json", true },
                [safe = SafePointer<MidiMappingsPanel> (this)] (const juce::File& file)
                {
                    if (safe != nullptr)
                        safe->exportControls (file);
                });
}

void MidiMappingsPanel::chooseImportFile()
{
    chooseFile ({ "Import controls", getDocumentsOrHomeFolder(), "*.json", false },
                [safe = SafePointer<MidiMappingsPanel> (this)] (const juce::File& file)
                {
                    if (safe != nullptr)
                        safe->importControls (file);
                });
}

void MidiMappingsPanel::exportControls (const juce::File& target)
{
    // A default File is what a cancelled chooser returns.
    if (target == juce::File())
        return;

    const auto result = ControlsFile::write (target, registry.getMidiBindings(), registry.getKeyBindings());

    if (result.failed())
        showFailure ("Export failed", result.getErrorMessage());
}

void MidiMappingsPanel::importControls (const juce::File& file)
{
    // A cancelled chooser (default File), a folder or a missing file is ignored without a message.
    if (! file.existsAsFile())
        return;

    ControlsFile::Contents contents;
    // read fills contents; on failure nothing has been applied to the registry yet.
    const auto result = ControlsFile::read (file, contents);

    if (result.failed())
    {
        showFailure ("Import failed", result.getErrorMessage());
        return;
    }

    // MIDI bindings are always replaced; key bindings only when the file says it replaces them.
    registry.setMidiBindingsFromVar (contents.midi);

    if (contents.replacesKeys)
        keyBindingsFromVar (registry.getKeyBindings(), contents.keys);

    bindingsChanged();
}

//==============================================================================
std::unique_ptr<juce::FileChooser> MidiMappingsPanel::makeFileChooser (const FileRequest& request)
{
    // The last argument asks for the platform's native dialog.
    return std::make_unique<juce::FileChooser> (request.title, request.initialFileOrFolder, request.patterns, true);
}

void MidiMappingsPanel::launchFileChooser (const FileRequest& request, FileCallback callback)
{
    using Flags = juce::FileBrowserComponent::FileChooserFlags;
    // Save mode adds an overwrite warning; both modes select files only, not folders.
    const auto chooserFlags = request.saving ? Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting
                                      : Flags::openMode | Flags::canSelectFiles;

    // The chooser lives in the panel until the next one replaces it; its result is dropped
    // when the panel is gone by then.
    fileChooser = makeFileChooser (request);
    // On cancel getResult gives a default File, which exportControls and importControls ignore.
    fileChooser->launchAsync (chooserFlags, [safe = SafePointer<MidiMappingsPanel> (this),
                                      callback = std::move (callback)] (const juce::FileChooser& chooser)
    {
        if (safe != nullptr && callback != nullptr)
            callback (chooser.getResult());
    });
}
