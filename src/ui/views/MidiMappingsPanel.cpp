/*
 * Lays out and runs the controls panel, whose rows are rebuilt from the registry whenever bindings
 * or the learn target change, whether through the panel's own buttons or through learning noticed
 * by the poll. rebuildRows reads the action ids, MIDI bindings and learn target under the
 * registry's lock, builds one row per id, and leaves the replaced rows to an async update to
 * delete. keyPressed forwards keys to the registry while it listens. timerCallback compares the
 * learn target and binding counts with the last values it saw to decide whether to rebuild, and
 * the layout takes every size from what is left, so none goes negative.
 */
#include "ui/views/MidiMappingsPanel.h"

#include "ui/style/JuceCompat.h"

namespace
{
    // Sizes in pixels: rows are kRowHeight high on a kRowPitch pitch, which leaves 4 px between
    // them; kPollMs is the period of timerCallback.
    constexpr int kMargin = 16;
    constexpr int kTitleHeight = 28;
    constexpr int kGap = 8;
    constexpr int kButtonHeight = 40;
    constexpr int kButtonWidth = 96;
    constexpr int kRowPitch = 36;
    constexpr int kRowHeight = 32;
    constexpr int kClearWidth = 72;
    constexpr int kBindWidth = 100;
    constexpr int kPollMs = 200;

    const juce::Colour kTitleColour { 0xfff2f6f8 };
    const juce::Colour kNameColour { 0xffe2e7f0 };
    const juce::Colour kBindingColour { 0xff8b94a5 };
}

//==============================================================================
MidiMappingsPanel::MidiMappingsPanel (ControlRegistry& r)
    : registry (r)
{
    // The default file request opens a native chooser through launchFileChooser; the member can be
    // replaced.
    chooseFile = [this] (const FileRequest& request, FileCallback callback)
    {
        launchFileChooser (request, std::move (callback));
    };

    showMessageBox = [] (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
    {
        // An empty callback is replaced by one that ignores the result, so showAsync always gets a
        // callable function.
        if (callback == nullptr)
            callback = [] (int) {};

        juce::AlertWindow::showAsync (options, std::move (callback));
    };

    // The panel can take the keyboard focus, so keyPressed receives the key to bind.
    setWantsKeyboardFocus (true);

    titleLabel.setText ("Controls: keyboard + MIDI", juce::dontSendNotification);
    titleLabel.setFont (JuceCompat::makeFont (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, kTitleColour);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    // false: the viewport does not delete rowsContent, which is a member of the panel.
    viewport.setViewedComponent (&rowsContent, false);
    // Vertical scroll bar only; the rows are made as wide as the view, so a horizontal one is
    // never needed.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    exportButton.onClick = [this] { chooseExportFile(); };
    importButton.onClick = [this] { chooseImportFile(); };
    clearAllButton.onClick = [this] { confirmClearAll(); };
    closeWindowButton.onClick = [this]
    {
        // A copy, so that an owner that deletes the panel at once does not delete the running
        // function with it.
        if (auto callback = onClose)
            callback();
    };

    for (auto* button : { &exportButton, &importButton, &clearAllButton, &closeWindowButton })
        addAndMakeVisible (*button);

    rebuildRows();
    setSize (560, 420);
    startTimer (kPollMs);
}

MidiMappingsPanel::~MidiMappingsPanel()
{
    stopTimer();

    // Closing the panel ends listening; the check and the clear happen under one hold of the lock.
    const juce::ScopedLock sl (registry.getLock());

    if (registry.getLearnTarget().isNotEmpty())
        registry.setLearnTarget ({});
}

//==============================================================================
juce::String MidiMappingsPanel::describeBindings (const KeyTrigger* key, const MidiTrigger* midi)
{
    juce::StringArray parts;

    // Key code 0 counts as no key binding.
    if (key != nullptr && key->keyCode != 0)
        parts.add ("Key " + juce::KeyPress (key->keyCode, key->modifiers, 0).getTextDescription());

    if (midi != nullptr)
        parts.add ("MIDI " + midi->describe());

    // The two parts are joined by three spaces; with neither part the row reads "(unbound)".
    return parts.isEmpty() ? juce::String ("(unbound)") : parts.joinIntoString ("   ");
}

void MidiMappingsPanel::rebuildRows()
{
    // The old rows may include the button whose click led here; they leave the screen now and
    // are deleted once that click has been handled.
    rowsContent.removeAllChildren();

    // Moved, not destroyed: handleAsyncUpdate deletes them after the current event.
    for (auto& row : rows)
        retiredRows.push_back (std::move (row));

    rows.clear();
    triggerAsyncUpdate();

    juce::StringArray actionIds;
    MidiBindingMap midi;
    juce::String learnTarget;

    {
        // One hold of the (re-entrant) lock, so the three are one consistent picture.
        const juce::ScopedLock sl (registry.getLock());
        actionIds = registry.getActionIds();
        midi = registry.getMidiBindings();
        learnTarget = registry.getLearnTarget();
    }

    const auto& keys = registry.getKeyBindings();

    for (const auto& id : actionIds)
    {
        auto row = std::make_unique<Row>();
        row->actionId = id;

        row->nameLabel.setText (id, juce::dontSendNotification);
        row->nameLabel.setColour (juce::Label::textColourId, kNameColour);
        row->nameLabel.setJustificationType (juce::Justification::centredLeft);

        row->bindingLabel.setText (describeBindings (findKeyBinding (keys, id), findMidiBinding (midi, id)),
                                   juce::dontSendNotification);
        row->bindingLabel.setColour (juce::Label::textColourId, kBindingColour);
        row->bindingLabel.setJustificationType (juce::Justification::centredLeft);

        // Only the action being learned shows "Listening..." on its button.
        row->bindButton.setButtonText (id == learnTarget ? "Listening..." : "Bind...");
        // The lambdas capture their own copy of the id, not a reference into the row that a later
        // rebuild retires.
        row->bindButton.onClick = [this, id] { bindClicked (id); };

        row->clearButton.setButtonText ("Clear");
        row->clearButton.onClick = [this, id] { clearRowBindings (id); };

        for (auto* component : std::initializer_list<juce::Component*> { &row->nameLabel, &row->bindingLabel,
                                                                         &row->bindButton, &row->clearButton })
            rowsContent.addAndMakeVisible (component);

        rows.push_back (std::move (row));
    }

    if (auto* parent = getParentComponent())
        parent->repaint();

    // -1 when no row's action is being learned; layoutRows scrolls to any other index.
    listeningRow = -1;

    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->actionId == learnTarget)
            listeningRow = (int) i;

    // Lays out the new rows through layoutRows.
    resized();
}

// Runs after the event that caused the rebuild, when no retired row's button is still handling its
// click.
void MidiMappingsPanel::handleAsyncUpdate()
{
    retiredRows.clear();
}

//==============================================================================
void MidiMappingsPanel::bindClicked (const juce::String& actionId)
{
    bool listens = false;

    {
        const juce::ScopedLock sl (registry.getLock());
        // A click on the action already being learned clears the target and stops listening; any
        // other click makes the registry learn this action, replacing an earlier target.
        listens = registry.getLearnTarget() != actionId;
        registry.setLearnTarget (listens ? actionId : juce::String());
    }

    // The next key must reach this panel to be bound.
    if (listens)
        grabKeyboardFocus();
}

void MidiMappingsPanel::clearRowBindings (const juce::String& actionId)
{
    // A copy: the id may belong to the row that the rebuild below retires.
    const auto id = actionId;
    // Both maps lose the action, then the change is reported and the rows rebuilt.
    registry.removeMidiBinding (id);
    eraseKeyBinding (registry.getKeyBindings(), id);
    bindingsChanged();
}

void MidiMappingsPanel::clearAllBindings()
{
    registry.clearMidiBindings();
    clearKeyBindings (registry.getKeyBindings());
    bindingsChanged();
}

void MidiMappingsPanel::bindingsChanged()
{
    // safe becomes null if the panel is deleted while the callback runs.
    const SafePointer<MidiMappingsPanel> safe (this);

    // A copy, so the running function survives its owner replacing onBindingsChanged or deleting
    // the panel.
    if (auto callback = onBindingsChanged)
        callback();

    // The owner may have closed the panel from its callback.
    if (safe != nullptr)
        rebuildRows();
}

bool MidiMappingsPanel::keyPressed (const juce::KeyPress& key)
{
    // With no learn target the key is not consumed and travels on to other components.
    if (registry.getLearnTarget().isEmpty())
        return false;

    auto keyCode = key.getKeyCode();

    // Lower-case letters become upper case, for example 'a' (97) becomes 'A' (65), so a letter is
    // always bound by its upper-case code.
    if (keyCode >= 'a' && keyCode <= 'z')
        keyCode += 'A' - 'a';

    // Only shift, ctrl and alt are kept in the binding; any other modifier flags are dropped.
    constexpr int shiftCtrlAlt = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                                 | juce::ModifierKeys::altModifier;
    registry.handleKeyPress (keyCode, key.getModifiers().getRawFlags() & shiftCtrlAlt);
    // Consumed whether or not the registry made a binding from it.
    return true;
}

void MidiMappingsPanel::timerCallback()
{
    juce::String learnTarget;
    int midiCount = 0;

    {
        // Read under one hold of the lock, so the target and count match each other.
        const juce::ScopedLock sl (registry.getLock());
        learnTarget = registry.getLearnTarget();
        midiCount = registry.getNumMidiBindings();
    }

    const auto keyCount = (int) registry.getKeyBindings().size();

    // Nothing has changed since the last poll, so the rows are not rebuilt.
    if (learnTarget == lastLearnTarget && midiCount == lastMidiCount && keyCount == lastKeyCount)
        return;

    // The owner is told only when learning ended with a different number of bindings. For example,
    // the target goes from an action to empty while the MIDI count goes from 3 to 4. A cancelled
    // learn, with the target cleared and the counts unchanged, only rebuilds.
    const auto learningEnded = lastLearnTarget.isNotEmpty() && learnTarget.isEmpty()
                               && (midiCount != lastMidiCount || keyCount != lastKeyCount);

    // Stored before the rebuild, so the next poll does not react to this change again.
    lastLearnTarget = learnTarget;
    lastMidiCount = midiCount;
    lastKeyCount = keyCount;

    rebuildRows();

    if (learningEnded)
        if (auto callback = onBindingsChanged)
            callback();
}

//==============================================================================
void MidiMappingsPanel::resized()
{
    // Each step below takes from what is left, so every size stays at least 0 on a panel smaller
    // than its margins.
    const auto width = juce::jmax (0, getWidth() - 2 * kMargin);
    auto height = juce::jmax (0, getHeight() - 2 * kMargin);

    const auto titleHeight = juce::jmin (height, kTitleHeight);
    titleLabel.setBounds (kMargin, kMargin, width, titleHeight);
    height -= titleHeight;

    const auto titleGap = juce::jmin (height, kGap);
    height -= titleGap;
    const auto y = kMargin + titleHeight + titleGap;

    const auto buttonHeight = juce::jmin (height, kButtonHeight);
    // The buttons sit at the bottom of what remains. At 420 px high the height is 388, 352 after
    // the title and gap, the buttons sit at y 364, and 312 px are left.
    const auto buttonY = y + height - buttonHeight;
    height -= buttonHeight;

    // From the right edge leftwards, so "Close" keeps its place when the panel is narrow.
    auto right = kMargin + width;
    auto rest = width;

    for (auto* button : { &closeWindowButton, &clearAllButton, &importButton, &exportButton })
    {
        // Each button gets up to 96 px, and the gap before the next up to 8 px, of what is left.
        // At 560 px wide, Close spans x 448 to 544 and Clear All spans 344 to 440.
        const auto buttonWidth = juce::jmin (rest, kButtonWidth);
        right -= buttonWidth;
        rest -= buttonWidth;
        button->setBounds (right, buttonY, buttonWidth, buttonHeight);

        const auto gap = juce::jmin (rest, kGap);
        right -= gap;
        rest -= gap;
    }

    const auto buttonGap = juce::jmin (height, kGap);
    // The list fills the space between the title and the buttons, less an 8 px gap above the
    // buttons (304 px at 420 px high).
    viewport.setBounds (kMargin, y, width, height - buttonGap);
    layoutRows();
}

void MidiMappingsPanel::layoutRows()
{
    // At least 1 px high, even with no rows.
    const auto contentHeight = juce::jmax (1, kRowPitch * (int) rows.size());

    // The rows take the width the list shows, so nothing sits under the vertical scroll bar:
    // the height first, from which the viewport decides on its scroll bar, then the width it
    // leaves. The content's position is the list's scroll position, which this keeps.
    const auto viewPosition = viewport.getViewPosition();
    rowsContent.setSize (rowsContent.getWidth(), contentHeight);
    rowsContent.setSize (viewport.getMaximumVisibleWidth(), contentHeight);
    viewport.setViewPosition (viewPosition);

    const auto contentWidth = rowsContent.getWidth();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const auto y = kRowPitch * (int) i;
        auto rest = contentWidth;

        // From the right: Clear (72 px), 6 px, Bind (100 px), 8 px. Of the rest, the binding label
        // takes 5/9 and the name the remainder. At 500 px, Clear starts at 428 and Bind at 322,
        // leaving 314 px: the binding label is 174 px wide at x 140, and the name is 140 px.
        const auto clearWidth = juce::jmin (rest, kClearWidth);
        rest -= clearWidth;
        row.clearButton.setBounds (rest, y, clearWidth, kRowHeight);

        rest -= juce::jmin (rest, 6);
        const auto bindWidth = juce::jmin (rest, kBindWidth);
        rest -= bindWidth;
        row.bindButton.setBounds (rest, y, bindWidth, kRowHeight);

        rest -= juce::jmin (rest, kGap);
        const auto bindingWidth = juce::jmin (rest, 5 * rest / 9);
        row.bindingLabel.setBounds (rest - bindingWidth, y, bindingWidth, kRowHeight);
        row.nameLabel.setBounds (0, y, rest - bindingWidth, kRowHeight);
    }

    // The row that listens stays in view, wherever the learning was started from.
    if (listeningRow >= 0)
        scrollRowIntoView (listeningRow);
}

void MidiMappingsPanel::scrollRowIntoView (int index)
{
    // Scrolls as little as possible: up to the row's top when it is above the view, or until its
    // bottom meets the view's bottom when it is below; a row already in view stays put. Row 10
    // (top 360, bottom 392) in a 304 px view at 0 scrolls to 88.
    const auto top = kRowPitch * index;
    const auto bottom = top + kRowHeight;
    const auto visible = viewport.getViewArea();

    if (top < visible.getY())
        viewport.setViewPosition (visible.getX(), top);
    else if (bottom > visible.getBottom())
        viewport.setViewPosition (visible.getX(), bottom - visible.getHeight());
}
