#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/style/HoldButton.h"
#include "ui/style/IconButton.h"
#include "ui/style/WhirlyPanel.h"
#include "ui/views/LevelMeterStrips.h"
#include "ui/views/RingGeometry.h"
#include "ui/views/RingInteractor.h"
#include "ui/views/TrackCardLayout.h"
#include "ui/views/TrackStatus.h"

#include <functional>
#include <memory>

//==============================================================================
/** The card that shows and controls one loop track.

    In the middle a state ring: tap it to record, play, stop or cancel, drag it up or down to
    change the gain. Round icon buttons sit in the corners of the ring area (undo, mute, stop,
    and clear, which acts only when held), a "tag" button above it shows the tagged loop
    length in bars and beats, an output (left) and an input (right) level meter flank it, and
    three selectors below choose the input source and the MIDI input and output routing.
    A short card (the densest grids) puts smaller buttons in two columns beside the ring
    instead (see TrackCardLayout).

    The card never touches the engine. Every user action leaves through a callback that the
    owner sets; the owner pushes a TrackStatus in on every tick of its timer, and the card
    repaints only what changed: nothing for an unchanged status, the ring and the meters for
    a playing track, the whole card when the state, the number or the mute flag changes.

    Message thread only.
*/
class TrackControlComponent : public WhirlyPanel
{
public:
    /** What the card reports, each called only when set. */
    struct Callbacks
    {
        std::function<void()> onTap;                    /**< The ring was tapped. */
        std::function<void()> onStop;                   /**< The stop button was pressed. */
        std::function<void()> onClear;                  /**< The clear button was held. */
        std::function<void()> onSourceChanged;          /**< The input source selection changed. */
        std::function<void (float)> onGainChanged;      /**< A drag on the ring asks for this gain (0 ... 2). */
        std::function<void()> onMuteToggle;             /**< The mute button was pressed. */
        std::function<void()> onUndo;                   /**< The undo (or redo) button was pressed. */
    };

    /** Builds the card and its children. trackIndex (0-based) gives the number the card shows
        until the first status arrives: it is not kept, every status brings its own.
    */
    TrackControlComponent (int trackIndex, Callbacks callbacks);

    ~TrackControlComponent() override;

    //==============================================================================
    /** Shows a new snapshot of the track. Values outside their ranges are clamped (progress
        and levels to 0 ... 1, gain to 0 ... 2); only the rectangles whose drawing changed are
        repainted.
    */
    void setStatus (const TrackStatus& status);

    /** Refills the MIDI input selector: "(none)", then per device "<name> / any" and
        "<name> / 1" ... "<name> / 16". Sends no change notification.
    */
    void setMidiInputDevices (const juce::StringArray& deviceNames, const juce::StringArray& deviceIds);

    /** Refills the MIDI output selector, like the input one with "as recorded" for channel 0. */
    void setMidiOutputDevices (const juce::StringArray& deviceNames, const juce::StringArray& deviceIds);

    /** Selects the input routing item of that device and channel (0 = any), or "(none)" when
        there is none; sends no change notification.
    */
    void selectMidiInput (const juce::String& deviceId, int channel);

    /** Selects the output routing item of that device and channel (0 = as recorded), or
        "(none)"; sends no change notification.
    */
    void selectMidiOutput (const juce::String& deviceId, int channel);

    /** Leaves the card transparent under the ring while the track is not empty, so that a
        background drawn behind the cards shows through. Called once by the owner.
    */
    void enableRingCutout();

    //==============================================================================
    /** Fills a MIDI routing selector: item 1 "(none)" for (no device, channel 0), then for
        each device 17 items: "<name> / <defaultText>" for channel 0 and "<name> / 1" ...
        "<name> / 16". itemIds and itemChannels receive, per item in order, the device id and
        channel it stands for. Devices beyond the shorter of the two lists are left out. The
        selector is cleared and filled without change notifications.
    */
    static void fillMidiRoutingCombo (juce::ComboBox& combo, juce::StringArray& itemIds, juce::Array<int>& itemChannels,
                                      const juce::StringArray& deviceNames, const juce::StringArray& deviceIds,
                                      const juce::String& defaultText);

    /** Selects, without notification, the first item standing for exactly that device id
        and channel, or item 1 ("(none)") when no item does.
    */
    static void selectMidiRoutingItem (juce::ComboBox& combo, const juce::StringArray& itemIds,
                                       const juce::Array<int>& itemChannels, const juce::String& deviceId, int channel);

    //==============================================================================
    /** The input source selector; the owner fills it and reads its selection. */
    juce::ComboBox sourceBox;

    /** Shows the tagged length; the owner sets its onClick (it opens the bars popup). */
    juce::TextButton tagButton;

    /** A MIDI routing was chosen: (device id, channel); "(none)" comes as ("", 0). */
    std::function<void (const juce::String&, int)> onMidiInputChanged, onMidiOutputChanged;

    //==============================================================================
    /** The narrowest card (pixels) that shows everything at every height the grid gives a
        card: the owner puts fewer cards in a row rather than make them narrower.
    */
    static constexpr int kMinimumWidth = TrackCardLayout::kMinimumWidth;

    /** The smallest ring (side, pixels) the card lays out while it has the room: its state
        line then still shows the longest state in full, narrowed to no less than 0.7 of its
        width. A card too short for it and the buttons around it takes its compact layout.
    */
    static constexpr int kMinimumRingSide = TrackCardLayout::kMinimumRingSide;

    //==============================================================================
    /** The ring's square, in the card's coordinates (the owner places its ring glows here). */
    juce::Rectangle<int> getRingBounds() const noexcept             { return ringBounds; }

    /** The colour of the current state (the owner's ring glows take it). */
    juce::Colour getStateColour() const noexcept                     { return stateColourValue; }

    /** Everything the ring may draw on: its square and the glow at the end of its arc. */
    juce::Rectangle<int> getRingPaintBounds() const;

    juce::Rectangle<int> getOutputMeterBounds() const noexcept       { return outputMeterBounds; }
    juce::Rectangle<int> getInputMeterBounds() const noexcept        { return inputMeterBounds; }
    juce::Rectangle<int> getSourceIconBounds() const noexcept        { return sourceIconBounds; }
    juce::Rectangle<int> getMidiInIconBounds() const noexcept        { return midiInIconBounds; }
    juce::Rectangle<int> getMidiOutIconBounds() const noexcept       { return midiOutIconBounds; }

    /** The texts shown: the track number, the state line and the time line. */
    const juce::String& getTitleText() const noexcept                { return titleText; }
    const juce::String& getStateText() const noexcept                { return stateText; }
    const juce::String& getTimeText() const noexcept                 { return timeText; }

    RingInteractor& getRingInteractor() noexcept                     { return ringInteractor; }
    IconButton& getMuteButton() noexcept                             { return muteButton; }
    IconButton& getStopButton() noexcept                             { return stopButton; }
    HoldButton& getClearButton() noexcept                            { return clearButton; }
    IconButton& getUndoButton() noexcept                             { return undoButton; }
    juce::ComboBox& getMidiInputBox() noexcept                       { return midiInBox; }
    juce::ComboBox& getMidiOutputBox() noexcept                      { return midiOutBox; }

    //==============================================================================
    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;

protected:
    void paintContent (juce::Graphics& g) override;
    juce::Rectangle<int> getCutoutBounds() const override;
    juce::Colour getGlowColour() const override;

private:
    //==============================================================================
    void setUpButtons (Callbacks& callbacks);
    void setUpSelectors (std::function<void()> onSourceChanged);
    void updateButtons (const TrackStatus& status, bool muteChanged);
    void reportGainDrag (int dy);

    void paintTitleRow (juce::Graphics& g);
    void drawRing (juce::Graphics& g, juce::Rectangle<float> area);
    void drawRingTexts (juce::Graphics& g, const RingGeometry& ring);

    //==============================================================================
    RingInteractor ringInteractor;
    IconButton muteButton, stopButton;
    HoldButton clearButton;
    IconButton undoButton;
    juce::ComboBox midiInBox, midiOutBox;

    juce::StringArray midiInItemIds, midiOutItemIds;
    juce::Array<int> midiInItemChannels, midiOutItemChannels;

    juce::Rectangle<int> titleRowBounds, ringBounds, outputMeterBounds, inputMeterBounds;
    juce::Rectangle<int> sourceIconBounds, midiInIconBounds, midiOutIconBounds;

    std::unique_ptr<juce::Drawable> midiInIcon, midiOutIcon;

    juce::String titleText, stateText { "EMPTY" }, timeText;
    int state = TrackStatus::Empty;
    juce::Colour stateColourValue { 0xff566070 };
    float progress = 0.0f, outputLevel = 0.0f, inputLevel = 0.0f;
    float gain = 1.0f, gainAtDragStart = 1.0f;
    bool muted = false, pending = false, ringCutoutEnabled = false;
    std::function<void (float)> onGainChanged;

    LevelMeterStrips meterStrips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackControlComponent)
};

//==============================================================================
/** Makes the card of the track at trackIndex (0-based) with its callbacks: a ring tap, the
    stop button, a held clear button, a source selection, a gain dragged on the ring (the new
    gain, 0 ... 2), the mute and the undo button.
*/
std::unique_ptr<TrackControlComponent> makeTrackControlComponent (int trackIndex,
                                                                  std::function<void()> onTap,
                                                                  std::function<void()> onStop,
                                                                  std::function<void()> onClear,
                                                                  std::function<void()> onSourceChanged,
                                                                  std::function<void (float)> onGainChanged,
                                                                  std::function<void()> onMuteToggle,
                                                                  std::function<void()> onUndo);
