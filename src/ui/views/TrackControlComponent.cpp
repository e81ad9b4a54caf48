/*
 * Builds a track card's children, wires their events to the owner's callbacks, and turns each
 * pushed status into stored fields and the smallest repaints. The constructor moves the callbacks
 * out of the Callbacks struct into the ring interactor, the buttons and the selectors, keeping
 * only onGainChanged itself. resized places everything from TrackCardLayout and invalidates the
 * cached card image. setStatus clamps the incoming values, compares them with the stored ones,
 * stores them, lets updateButtons restyle the buttons, then repaints either the whole card or just
 * the ring and meter rectangles that changed.
 */
#include "ui/views/TrackControlComponent.h"

#include "IconData.h"
#include "ui/style/IconDrawing.h"
#include "ui/views/TrackCardText.h"

#include <cmath>

namespace
{
    // Layout, in pixels.
    constexpr int kSelectorIconColumn = 22;              // the look-and-feel starts combo text here

    // Colours.
    const juce::Colour kIconColour { 0xffd7d8e2 };
    // The icon colour with a low alpha, for stop and clear when their action does not apply to the
    // current state.
    const juce::Colour kDimmedIconColour { 0x4cd7d8e2 };
    const juce::Colour kMuteIdleColour { 0xff737d91 };
    // Replaces the undo icon's colour while the status reports that a redo is possible.
    const juce::Colour kRedoColour { 0xffffa040 };
    const juce::Colour kRoutingIconColour { 0xffc4cad6 };

    // How far a drag over the whole ring height moves the gain.
    constexpr float kGainPerRingHeight = 1.5f;
    // Used when the ring has no height, so a drag still moves the gain: 100 pixels change it by
    // 0.5.
    constexpr float kGainPerPixelWithoutRing = 0.005f;

    // NaN takes the fallback and infinities clamp to the nearer bound, so a NaN progress shows 0
    // and a NaN gain shows unity.
    float clampOrDefault (float value, float lowest, float highest, float fallback)
    {
        return std::isnan (value) ? fallback : juce::jlimit (lowest, highest, value);
    }

    /** Recolours a button's icon, rebuilding and repainting it only when the colour changes. */
    void setIconColour (IconButton& button, juce::Colour colour)
    {
        // setStatus calls this on every status; without the early return each tick would rebuild
        // and repaint the buffered icons.
        if (button.iconColour == colour)
            return;

        button.iconColour = colour;
        button.rebuildIcon();
        button.repaint();
    }

    void setUpIconButton (IconButton& button, const char* svg, int svgSize, juce::Colour colour,
                          const juce::String& tooltip, float iconScale)
    {
        button.setIcon (svg, svgSize, colour);
        button.setTooltip (tooltip);
        button.setFlat();
        button.useDrawableBounds = true;
        button.iconScale = iconScale;

        // The buttons sit in the corners of the ring's area, which a playing track repaints
        // every tick: their icons are kept in images, so those repaints only draw them.
        button.setBufferedToImage (true);
    }

    std::unique_ptr<juce::Drawable> makeRoutingIcon (const char* svg, int svgSize)
    {
        return IconDrawing::parseRecoloured (svg, (size_t) svgSize, juce::Colour (0xff000000), kRoutingIconColour);
    }

    /** A box of the given size centred in the first columns of a selector (where the
        look-and-feel leaves room for an icon) and vertically in the row.
    */
    juce::Rectangle<int> iconBoxIn (juce::Rectangle<int> selector, int width, int height)
    {
        // Example: a 200-wide selector gives a 22-wide strip at its left with a 13 × 13 box
        // centred in it; a selector narrower than 22 uses its own width.
        return selector.withWidth (juce::jmin (selector.getWidth(), kSelectorIconColumn))
                       .withSizeKeepingCentre (width, height);
    }
}

//==============================================================================
TrackControlComponent::TrackControlComponent (int trackIndex, Callbacks callbacks)
    : titleText (trackIndex + 1),
      onGainChanged (std::move (callbacks.onGainChanged))
{
    midiInIcon = makeRoutingIcon (IconData::midi_in_svg, IconData::midi_in_svgSize);
    midiOutIcon = makeRoutingIcon (IconData::midi_out_svg, IconData::midi_out_svgSize);

    ringInteractor.onTap = std::move (callbacks.onTap);
    // The gain at drag start is the base that reportGainDrag subtracts each dy from, not the
    // current gain.
    ringInteractor.onDragStart = [this] (const juce::MouseEvent&) { gainAtDragStart = gain; };
    ringInteractor.onDrag = [this] (int dy) { reportGainDrag (dy); };
    // So that a drag on the ring changes the gain rather than scrolling an enclosing viewport.
    ringInteractor.setViewportIgnoreDragFlag (true);
    addAndMakeVisible (ringInteractor);

    // setUpButtons and setUpSelectors take different members of callbacks, so no callback is moved
    // twice.
    setUpButtons (callbacks);
    setUpSelectors (std::move (callbacks.onSourceChanged));
}

TrackControlComponent::~TrackControlComponent() = default;

void TrackControlComponent::setUpButtons (Callbacks& callbacks)
{
    setUpIconButton (muteButton, IconData::speaker_svg, IconData::speaker_svgSize, kMuteIdleColour,
                     "Mute this track", 0.6f);
    muteButton.onClick = std::move (callbacks.onMuteToggle);
    // Mute, stop, undo and tag act on mouse-down instead of waiting for the release.
    muteButton.setTriggeredOnMouseDown (true);
    addAndMakeVisible (muteButton);

    setUpIconButton (stopButton, IconData::stop_svg, IconData::stop_svgSize, kIconColour, "Stop this track", 0.46f);
    stopButton.onClick = std::move (callbacks.onStop);
    stopButton.setTriggeredOnMouseDown (true);
    addAndMakeVisible (stopButton);

    setUpIconButton (undoButton, IconData::undo_svg, IconData::undo_svgSize, kIconColour, "Undo overdub", 0.6f);
    // Stays disabled until a status reports canUndo outside Overdub.
    undoButton.setEnabled (false);
    undoButton.onClick = std::move (callbacks.onUndo);
    undoButton.setTriggeredOnMouseDown (true);
    addAndMakeVisible (undoButton);

    // A plain click does nothing: clearing needs the button held.
    setUpIconButton (clearButton, IconData::clear_svg, IconData::clear_svgSize, kIconColour,
                     "Clear this track (hold)", 0.6f);
    clearButton.onHold = std::move (callbacks.onClear);
    addAndMakeVisible (clearButton);

    // A placeholder: updateButtons replaces it with makeTagText's text on the first status.
    tagButton.setButtonText ("tag");
    tagButton.setTriggeredOnMouseDown (true);
    addAndMakeVisible (tagButton);
}

// The arguments fill Callbacks in its member order, so this order must match the struct's
// declaration.
std::unique_ptr<TrackControlComponent> makeTrackControlComponent (int trackIndex,
                                                                  std::function<void()> onTap,
                                                                  std::function<void()> onStop,
                                                                  std::function<void()> onClear,
                                                                  std::function<void()> onSourceChanged,
                                                                  std::function<void (float)> onGainChanged,
                                                                  std::function<void()> onMuteToggle,
                                                                  std::function<void()> onUndo)
{
    return std::make_unique<TrackControlComponent> (trackIndex,
                                                    TrackControlComponent::Callbacks { std::move (onTap), std::move (onStop),
                                                                                       std::move (onClear), std::move (onSourceChanged),
                                                                                       std::move (onGainChanged), std::move (onMuteToggle),
                                                                                       std::move (onUndo) });
}

//==============================================================================
void TrackControlComponent::resized()
{
    // All rectangles are recomputed from the content on each resize; the icon boxes derive from
    // the selector rectangles so they move with them.
    const auto layout = TrackCardLayout::forContent (getContentBounds());

    titleRowBounds = layout.titleRow;
    tagButton.setBounds (layout.tag);

    sourceBox.setBounds (layout.source);
    sourceIconBounds = iconBoxIn (layout.source, 13, 17);
    midiInBox.setBounds (layout.midiIn);
    midiOutBox.setBounds (layout.midiOut);
    midiInIconBounds = iconBoxIn (layout.midiIn, 13, 13);
    midiOutIconBounds = iconBoxIn (layout.midiOut, 13, 13);

    outputMeterBounds = layout.outputMeter;
    inputMeterBounds = layout.inputMeter;

    undoButton.setBounds (layout.undo);
    muteButton.setBounds (layout.mute);
    stopButton.setBounds (layout.stop);
    clearButton.setBounds (layout.clear);

    ringBounds = layout.ring;
    // The interactor gets the larger touch rectangle, not the ring square, so taps just outside
    // the drawn ring still count.
    ringInteractor.setBounds (layout.ringTouch);

    // The cut-out follows the ring.
    invalidateCardImage();
}

//==============================================================================
void TrackControlComponent::setStatus (const TrackStatus& status)
{
    // Everything is computed before anything is stored, because the change flags below compare
    // with the old fields.
    const juce::String newTitle (status.trackIndex + 1);
    const auto newProgress = clampOrDefault (status.progress, 0.0f, 1.0f, 0.0f);
    const auto newOutput = clampOrDefault (status.outputLevel, 0.0f, 1.0f, 0.0f);
    const auto newInput = clampOrDefault (status.inputLevel, 0.0f, 1.0f, 0.0f);
    const auto newGain = clampOrDefault (status.gain, 0.0f, 2.0f, 1.0f);
    // Takes the clamped progress, so a NaN progress with no seconds gives an empty time text.
    const auto newTime = TrackCardText::makeTimeText (status.seconds, newProgress);
    const auto newStateText = TrackCardText::makeStateText (status.state, status.pending);

    const auto titleChanged = newTitle != titleText;
    const auto stateChanged = status.state != state;
    // Compares the texts as drawn, so seconds that round to the same shown time do not repaint the
    // ring.
    const auto ringChanged = newGain != gain || newProgress != progress || newTime != timeText || newStateText != stateText;
    const auto inputChanged = newInput != inputLevel;
    const auto outputChanged = newOutput != outputLevel;
    const auto muteChanged = status.muted != muted;

    titleText = newTitle;
    state = status.state;
    stateColourValue = TrackCardText::getStateColour (state);
    stateText = newStateText;
    pending = status.pending;
    progress = newProgress;
    outputLevel = newOutput;
    inputLevel = newInput;
    timeText = newTime;
    gain = newGain;
    muted = status.muted;

    // Runs after the fields are stored because it reads state, muted and stateColourValue.
    updateButtons (status, muteChanged);

    if (titleChanged || stateChanged || muteChanged)
    {
        // The card's glow and cut-out depend on the state.
        if (stateChanged)
            invalidateCardImage();

        // A full repaint already covers the ring and the meters, so the partial repaints below are
        // skipped.
        repaint();
        return;
    }

    // Each changed part on its own: a union of the ring and both meters would take in the
    // buttons between them.
    if (ringChanged)
        repaint (getRingPaintBounds());

    // A meter the layout left out has empty bounds and nothing to repaint.
    if (outputChanged && ! outputMeterBounds.isEmpty())
        repaint (outputMeterBounds);

    if (inputChanged && ! inputMeterBounds.isEmpty())
        repaint (inputMeterBounds);
}

void TrackControlComponent::updateButtons (const TrackStatus& status, bool muteChanged)
{
    setIconColour (undoButton, status.canRedo ? kRedoColour : kIconColour);
    undoButton.setTooltip (status.canRedo ? "Redo overdub" : "Undo overdub");
    // Disabled during Overdub even when the status allows undo.
    undoButton.setEnabled (status.canUndo && state != TrackStatus::Overdub);

    const auto stopApplies = state == TrackStatus::Recording || state == TrackStatus::Overdub
                          || state == TrackStatus::Playing;
    // In any state but these three, stop is only dimmed; it stays enabled and still calls onStop.
    setIconColour (stopButton, stopApplies ? kIconColour : kDimmedIconColour);
    setIconColour (clearButton, state == TrackStatus::Empty ? kDimmedIconColour : kIconColour);

    // A muted button takes the state's colour; an unmuted one the idle grey.
    const auto muteColour = muted ? stateColourValue : kMuteIdleColour;

    // On a mute change the icon itself swaps, with the colour passed along; otherwise only the
    // colour follows a state change.
    if (muteChanged)
    {
        if (muted)
            muteButton.setIcon (IconData::speaker_muted_svg, IconData::speaker_muted_svgSize, muteColour);
        else
            muteButton.setIcon (IconData::speaker_svg, IconData::speaker_svgSize, muteColour);
    }
    else
    {
        setIconColour (muteButton, muteColour);
    }

    // Hidden on an empty track, while its text below is still kept up to date.
    tagButton.setVisible (state != TrackStatus::Empty);

    const auto tagText = TrackCardText::makeTagText (status.beats, status.beatsPerBar);

    // Compared first so an unchanged text does not reset the button on every tick.
    if (tagButton.getButtonText() != tagText)
        tagButton.setButtonText (tagText);
}

void TrackControlComponent::reportGainDrag (int dy)
{
    if (onGainChanged == nullptr)
        return;

    // Example: a 160-pixel ring gives 1.5 / 160 ≈ 0.0094 per pixel; a dy of -32 from a drag that
    // started at gain 1 asks for 1.3.
    const auto gainPerPixel = ringBounds.getHeight() < 1 ? kGainPerPixelWithoutRing
                                                         : kGainPerRingHeight / (float) ringBounds.getHeight();

    // The card's own gain follows the next status, once the engine has taken the new one.
    onGainChanged (juce::jlimit (0.0f, 2.0f, gainAtDragStart - (float) dy * gainPerPixel));
}

//==============================================================================
void TrackControlComponent::enableRingCutout()
{
    // A second call neither invalidates nor repaints.
    if (ringCutoutEnabled)
        return;

    ringCutoutEnabled = true;
    invalidateCardImage();
    repaint();
}

juce::Rectangle<int> TrackControlComponent::getCutoutBounds() const
{
    // Nothing is cut out until enableRingCutout, and an empty track's card stays opaque under the
    // ring.
    return ringCutoutEnabled && state != TrackStatus::Empty ? ringBounds : juce::Rectangle<int>();
}

juce::Colour TrackControlComponent::getGlowColour() const
{
    // Glow alpha is 0.012 for an empty track, 0.03 for a stopped one and 0.055 in every other
    // state.
    if (state == TrackStatus::Empty)
        return stateColourValue.withAlpha (0.012f);

    return stateColourValue.withAlpha (state == TrackStatus::Stopped ? 0.03f : 0.055f);
}
