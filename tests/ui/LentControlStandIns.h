/*
 * Builds the labels, combo boxes, sliders and buttons that SettingsPanel borrows through
 * LentControls. It gives them fixed texts, one selected item per box, and slider ranges and
 * values, then hands out pointers to them. Every control is a member of the struct. A LentControls
 * from lend() and the array from audioControls() therefore hold raw pointers that are valid only
 * while this object lives. Each call to lend() points at the same members.
 */
#pragma once

#include "ui/views/SettingsPanel.h"

//==============================================================================
/** Stand-ins for the 21 controls the main window lends to the settings sheet, set up with the
    texts, items and ranges it gives them, and without a parent, as the window keeps them.
    Used by the sheet's tests and by the view snapshots.
*/
struct LentControlStandIns
{
    LentControlStandIns()
    {
        // Pairs each label with its text so a single loop sets them all.
        const std::pair<juce::Label*, const char*> labels[] {
            { &driverLabel, "Driver" }, { &bufferLabel, "Buffer" }, { &outputLabel, "Output" },
            { &inputLabel, "Input" }, { &tracksPerRowLabel, "Tracks/Row" }, { &rowHeightLabel, "Row Height" },
            { &statusLabel, "Audio: ALSA, 48000 Hz, 256 samples" }, { &latencyLabel, "Latency: 12.40 ms (calibrated)" },
            { &calibrateHintLabel, "Calibrate latency by playing the output into the mic." },
        };

        // dontSendNotification keeps setup from triggering any listener.
        for (const auto& [label, text] : labels)
            label->setText (text, juce::dontSendNotification);

        const std::pair<juce::ComboBox*, const char*> boxes[] {
            { &driverBox, "ALSA" }, { &bufferBox, "256 samples" }, { &outputBox, "Built-in Audio Analog Stereo" },
            { &inputBox, "USB Audio Interface (inputs 1-2)" },
        };

        for (const auto& [box, item] : boxes)
        {
            // Each box gets a single item with id 1 and selects it, so each box shows that text.
            box->addItem (item, 1);
            box->setSelectedId (1, juce::dontSendNotification);
        }

        // Tracks/Row uses increment and decrement buttons, with a read-only 60 x 26 text box on
        // the left, and steps by whole numbers from 1 to 12. Row Height keeps the default slider
        // style and steps by 10 from 230 to 600.
        tracksPerRowSlider.setSliderStyle (juce::Slider::IncDecButtons);
        tracksPerRowSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 60, 26);
        tracksPerRowSlider.setRange (1.0, 12.0, 1.0);
        tracksPerRowSlider.setValue (4.0, juce::dontSendNotification);
        rowHeightSlider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 60, 26);
        rowHeightSlider.setRange (230.0, 600.0, 10.0);
        rowHeightSlider.setValue (400.0, juce::dontSendNotification);
        // Only the sync-record toggle starts on. The usage-stats and FPS toggles stay off.
        syncRecordToggle.setToggleState (true, juce::dontSendNotification);
    }

    /** The loan as the main window makes it. */
    SettingsPanel::LentControls lend()
    {
        // 21 assignments, one for each member control, and each points at this object.
        SettingsPanel::LentControls lent;
        lent.driverLabel = &driverLabel;             lent.driverBox = &driverBox;
        lent.bufferLabel = &bufferLabel;             lent.bufferBox = &bufferBox;
        lent.outputLabel = &outputLabel;             lent.outputBox = &outputBox;
        lent.inputLabel = &inputLabel;               lent.inputBox = &inputBox;
        lent.tracksPerRowLabel = &tracksPerRowLabel; lent.tracksPerRowSlider = &tracksPerRowSlider;
        lent.rowHeightLabel = &rowHeightLabel;       lent.rowHeightSlider = &rowHeightSlider;
        lent.devLogButton = &devLogButton;           lent.syncRecordToggle = &syncRecordToggle;
        lent.usageStatsToggle = &usageStatsToggle;   lent.fpsToggle = &fpsToggle;
        lent.statusLabel = &statusLabel;             lent.latencyLabel = &latencyLabel;
        lent.calibrateButton = &calibrateButton;     lent.calibrateHintLabel = &calibrateHintLabel;
        lent.controlsButton = &controlsButton;
        return lent;
    }

    /** The controls of the Audio page. */
    juce::Array<juce::Component*> audioControls()
    {
        // Twelve controls: the four label and box pairs, the calibrate button and its hint, and
        // the status and latency labels. The track layout controls, the toggles and the dev-log
        // and controls buttons are left out.
        return { &driverLabel, &driverBox, &bufferLabel, &bufferBox, &outputLabel, &outputBox, &inputLabel, &inputBox,
                 &calibrateButton, &calibrateHintLabel, &statusLabel, &latencyLabel };
    }

    juce::Label driverLabel, bufferLabel, outputLabel, inputLabel, tracksPerRowLabel, rowHeightLabel;
    juce::ComboBox driverBox, bufferBox, outputBox, inputBox;
    juce::Slider tracksPerRowSlider, rowHeightSlider;
    // The buttons get their texts at construction, because the constructor body only sets up
    // labels, boxes, sliders and the sync toggle.
    juce::TextButton devLogButton { "Dev Log" };
    juce::ToggleButton syncRecordToggle { "Sync record (start on first sound)" };
    juce::ToggleButton usageStatsToggle { "Send anonymous usage stats" };
    juce::ToggleButton fpsToggle { "Show FPS counter" };
    juce::Label statusLabel, latencyLabel;
    juce::TextButton calibrateButton { "Calibrate Latency" };
    juce::Label calibrateHintLabel;
    juce::TextButton controlsButton { "Controls (keys + MIDI)..." };
};
