#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Paints the component at display scales 1 and 2 into folder / name@1x.png and name@2x.png. */
bool writeSnapshot (juce::Component& component, const juce::File& folder, const juce::String& name);

/** The panels of the "Controls" and "Settings" windows, every page and state, and the dialogs. */
bool writePanelSnapshots (const juce::File& folder);

/** The main window's track grid at its densest and at the extremes of the grid's settings. */
bool writeGridSnapshots (const juce::File& folder);

/** The dialogs with a text field or a long message, on a private display (left out, with a
    note, when none can be made).
*/
bool writeDialogSnapshots (const juce::File& folder);
