#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controls/ControlRegistry.h"

#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** The content of the "Controls" window: one row per registered action with its key and MIDI
    binding, a "Bind..." button that makes the registry learn the next key or MIDI message for
    that action (a second click stops listening), and a "Clear" button; below them "Export...",
    "Import..." (the controls file, see ControlsFile), "Clear All" (after asking) and "Close".

    It is the only view that edits the binding maps directly. Learning happens in the
    registry, on whatever thread delivers MIDI, so the panel notices it by polling every
    200 ms; a key pressed while the registry listens is bound through the panel, which holds
    the keyboard focus from the moment "Bind..." is clicked. Closing the panel ends listening.

    The registry must outlive the panel. Rows replaced by a rebuild are deleted only once the
    event that caused the rebuild has been handled, so a row's own button may rebuild the rows.

    Message thread only.
*/
class MidiMappingsPanel final : public juce::Component,
                                public juce::Timer,
                                private juce::AsyncUpdater
{
public:
    /** Builds the rows for the registry's actions; 560 x 420; starts the 200 ms poll. */
    explicit MidiMappingsPanel (ControlRegistry& registry);

    /** Stops the poll and ends any listening (clears the registry's learn target). */
    ~MidiMappingsPanel() override;

    //==============================================================================
    /** Called after the panel changed bindings (a row's "Clear", "Clear All", an import), and
        when listening ended with a new number of bindings. The owner saves them here.
    */
    std::function<void()> onBindingsChanged;

    /** Called by the "Close" button. */
    std::function<void()> onClose;

    //==============================================================================
    /** What the panel asks the user for when it imports or exports. */
    struct FileRequest
    {
        juce::String title;                 ///< "Export controls" or "Import controls"
        juce::File initialFileOrFolder;     ///< where the chooser starts
        juce::String patterns;              ///< "*.json"
        bool saving = false;                ///< a save chooser that warns before overwriting
    };

    /** Receives the chosen file, or juce::File() when the user cancelled. */
    using FileCallback = std::function<void (const juce::File&)>;

    /** Asks the user for a file. The default opens a native juce::FileChooser (see
        makeFileChooser) asynchronously; tests put a function of their own here. The panel
        ignores a callback that arrives after it was deleted.
    */
    std::function<void (const FileRequest&, FileCallback)> chooseFile;

    /** Shows a message box and later reports the button chosen: 1 for the first of two
        buttons, 0 for the second (or Escape). The callback may be empty. The default is
        juce::AlertWindow::showAsync; tests put a function of their own here.
    */
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showMessageBox;

    //==============================================================================
    /** One action's row (a plain record; its components are children of the rows' content). */
    struct Row
    {
        juce::String actionId;
        juce::Label nameLabel;          ///< the action id
        juce::Label bindingLabel;       ///< see describeBindings
        juce::TextButton bindButton;    ///< "Bind...", or "Listening..." while the registry learns this action
        juce::TextButton clearButton;   ///< "Clear"
    };

    /** "Key " and the key's description, three blanks, "MIDI " and the MIDI description; either
        part alone when the other binding is missing (or has key code 0); "(unbound)" for none.
    */
    static juce::String describeBindings (const KeyTrigger* key, const MidiTrigger* midi);

    /** Makes the rows again from the registry: one per registered action, in id order. The
        list keeps its scroll position, and the row that listens is scrolled into view. Rows
        are as wide as the list shows them (less the scroll bar while there is one).
    */
    void rebuildRows();

    /** Removes the action's MIDI and key bindings, reports the change and rebuilds the rows. */
    void clearRowBindings (const juce::String& actionId);

    /** Asks "Clear all control bindings?"; "Clear" empties both maps and reports the change. */
    void confirmClearAll();

    /** Opens the export chooser at "whirligander-controls.json" in the Documents folder (the
        home folder without one).
    */
    void chooseExportFile();

    /** Opens the import chooser in the Documents folder (the home folder without one). */
    void chooseImportFile();

    /** Writes the controls file; a failure shows "Export failed" and changes no file. A
        default juce::File (a cancelled chooser) does nothing.
    */
    void exportControls (const juce::File& target);

    /** Reads a controls file and replaces the bindings from it; a file that cannot be read or
        parsed shows "Import failed" and changes nothing. Anything that is not an existing file
        does nothing.
    */
    void importControls (const juce::File& file);

    /** The native chooser the default chooseFile opens. */
    static std::unique_ptr<juce::FileChooser> makeFileChooser (const FileRequest& request);

    //==============================================================================
    const std::vector<std::unique_ptr<Row>>& getRows() const noexcept   { return rows; }
    juce::Label& getTitleLabel() noexcept                               { return titleLabel; }
    juce::Viewport& getViewport() noexcept                              { return viewport; }
    juce::Component& getRowsContent() noexcept                          { return rowsContent; }
    juce::TextButton& getExportButton() noexcept                        { return exportButton; }
    juce::TextButton& getImportButton() noexcept                        { return importButton; }
    juce::TextButton& getClearAllButton() noexcept                      { return clearAllButton; }
    juce::TextButton& getCloseButton() noexcept                         { return closeWindowButton; }

    //==============================================================================
    void resized() override;

    /** While the registry listens, binds the key (letters as upper case; shift, ctrl and alt
        only) and consumes it, whatever it is; otherwise lets it travel on.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The poll: rebuilds the rows when the learn target or the number of bindings changed. */
    void timerCallback() override;

private:
    //==============================================================================
    void handleAsyncUpdate() override;
    void layoutRows();
    void scrollRowIntoView (int index);
    void bindClicked (const juce::String& actionId);
    void clearAllBindings();
    void bindingsChanged();
    void showFailure (const juce::String& title, const juce::String& message);
    void launchFileChooser (const FileRequest& request, FileCallback callback);

    //==============================================================================
    ControlRegistry& registry;
    juce::Label titleLabel;
    juce::Viewport viewport;
    juce::Component rowsContent;
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::unique_ptr<Row>> retiredRows;      // replaced rows, deleted by handleAsyncUpdate
    int listeningRow = -1;                              // index of the row whose action the registry learns
    juce::TextButton exportButton { "Export..." };
    juce::TextButton importButton { "Import..." };
    juce::TextButton clearAllButton { "Clear All" };
    juce::TextButton closeWindowButton { "Close" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String lastLearnTarget;
    int lastMidiCount = 0;
    int lastKeyCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingsPanel)
};
