/*
 * Exercises TrackControlComponent through its public parts, without painting pixels. The fixture
 * builds a card for index 2 with callbacks that only count calls or record gains, sizes it to 242
 * x 400, and provides playing() as a baseline status. mouse() calls a component's handler directly
 * with a synthetic event, and dragRing() chains a press, drags and a release on the ring's touch
 * area. Tests compare layouts against expected rectangles and against
 * TrackCardLayoutChecks::findFaults, and check tap-versus-drag gain reports, button actions and
 * colours, value clamping, MIDI item ids, and the areas RepaintRecorder sees repainted.
 */
#include <gtest/gtest.h>

#include "ui/RepaintRecorder.h"
#include "ui/TrackCardLayoutChecks.h"
#include "ui/UiTestHarness.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/views/TrackCardText.h"
#include "ui/views/TrackControlComponent.h"

#include <limits>

namespace
{
    using Rect = juce::Rectangle<int>;

    class TrackControlComponentTest : public ::testing::Test
    {
    protected:
        TrackControlComponentTest()
        {
            // The callbacks count taps, stops, clears, source changes, mute toggles and undos, and
            // keep every reported gain, so tests can check exactly what was reported.
            card = makeTrackControlComponent (2,
                                              [this] { ++taps; },
                                              [this] { ++stops; },
                                              [this] { ++clears; },
                                              [this] { ++sourceChanges; },
                                              [this] (float g) { gains.push_back (g); },
                                              [this] { ++muteToggles; },
                                              [this] { ++undos; });
            card->setSize (242, 400);     // a ring of 150 px
            card->setVisible (true);      // JUCE drops repaints of hidden components
        }

        // The baseline status leaves gain at its default; the drag cases start from a gain of 1.0
        // with it.
        TrackStatus playing() const
        {
            TrackStatus s;
            s.trackIndex = 2;
            s.state = TrackStatus::Playing;
            s.progress = 0.25f;
            s.seconds = 2.0f;
            s.outputLevel = 0.5f;
            s.inputLevel = 0.1f;
            s.beats = 8;
            s.beatsPerBar = 4;
            s.canUndo = true;
            return s;
        }

        // Calls the handler directly, with a point in the target's own coordinates.
        void mouse (juce::Component& target, void (juce::Component::*handler) (const juce::MouseEvent&), int x, int y)
        {
            (target.*handler) (UiTest::makeMouseEvent (target, { (float) x, (float) y }));
        }

        /** A press on the ring at (x, y), moves to each of the given heights, and the release. */
        void dragRing (std::initializer_list<juce::Point<int>> moves)
        {
            auto& ring = card->getRingInteractor();
            // Every drag starts at (80, 80) in the touch area, so vertical distances are measured
            // from y = 80.
            mouse (ring, &juce::Component::mouseDown, 80, 80);
            auto last = juce::Point<int> (80, 80);

            for (auto p : moves)
            {
                last = p;
                mouse (ring, &juce::Component::mouseDrag, p.x, p.y);
            }

            // Releasing at the last point means a call with no moves becomes a press and release
            // on one spot.
            mouse (ring, &juce::Component::mouseUp, last.x, last.y);
        }

        juce::SharedResourcePointer<LookAndFeelScope> scope;
        std::unique_ptr<TrackControlComponent> card;
        int taps = 0, stops = 0, clears = 0, sourceChanges = 0, muteToggles = 0, undos = 0;
        std::vector<float> gains;
    };
}

//==============================================================================
TEST_F (TrackControlComponentTest, LayoutAtSeveralSizes)
{
    struct Case
    {
        int width, height;
        Rect tag, source, sourceIcon, midiIn, midiOut, midiInIcon, midiOutIcon, outputMeter, inputMeter;
        Rect undo, mute, stop, clear, ring, ringTouch;
    };

    // In the tall cases the touch area is the ring square grown by 8 px on each side: (46, 75,
    // 208, 208) becomes (38, 67, 224, 224). In the 100 x 120 case the meters, buttons and ring
    // collapse to empty rectangles.
    const Case cases[] = {
        { 300, 420,
          { 80, 24, 140, 30 }, { 30, 302, 240, 28 }, { 34, 307, 13, 17 },
          { 30, 338, 116, 28 }, { 154, 338, 116, 28 }, { 34, 345, 13, 13 }, { 158, 345, 13, 13 },
          { 30, 64, 8, 230 }, { 262, 64, 8, 230 },
          { 46, 64, 46, 46 }, { 208, 64, 46, 46 }, { 46, 248, 46, 46 }, { 208, 248, 46, 46 },
          { 46, 75, 208, 208 }, { 38, 67, 224, 224 } },
        { 240, 394,
          { 80, 24, 80, 30 }, { 30, 276, 180, 28 }, { 34, 281, 13, 17 },
          { 30, 312, 86, 28 }, { 124, 312, 86, 28 }, { 34, 319, 13, 13 }, { 128, 319, 13, 13 },
          { 30, 64, 8, 204 }, { 202, 64, 8, 204 },
          { 46, 64, 46, 46 }, { 148, 64, 46, 46 }, { 46, 222, 46, 46 }, { 148, 222, 46, 46 },
          { 46, 92, 148, 148 }, { 38, 84, 164, 164 } },
        { 400, 300,     // wide: the ring takes the height
          { 80, 24, 240, 30 }, { 30, 182, 340, 28 }, { 34, 187, 13, 17 },
          { 30, 218, 166, 28 }, { 204, 218, 166, 28 }, { 34, 225, 13, 13 }, { 208, 225, 13, 13 },
          { 30, 64, 8, 110 }, { 362, 64, 8, 110 },
          { 46, 64, 46, 46 }, { 308, 64, 46, 46 }, { 46, 128, 46, 46 }, { 308, 128, 46, 46 },
          { 155, 74, 90, 90 }, { 147, 66, 106, 106 } },
        { 244, 224,     // the densest grid (rows of 230): compact, buttons in columns beside the ring
          { 68, 16, 108, 24 }, { 18, 134, 208, 24 }, { 22, 137, 13, 17 },
          { 18, 162, 100, 24 }, { 126, 162, 100, 24 }, { 22, 167, 13, 13 }, { 130, 167, 13, 13 },
          { 18, 44, 8, 84 }, { 218, 44, 8, 84 },
          { 34, 44, 40, 40 }, { 170, 44, 40, 40 }, { 34, 88, 40, 40 }, { 170, 88, 40, 40 },
          { 80, 44, 84, 84 }, { 74, 40, 96, 94 } },
        { 100, 120,     // too small for a ring: the title row and the selectors take it all
          { 20, 16, 60, 24 }, { 18, 40, 64, 24 }, { 22, 43, 13, 17 },
          { 18, 68, 28, 14 }, { 54, 68, 28, 14 }, { 22, 68, 13, 13 }, { 58, 68, 13, 13 },
          { 18, 40, 0, 0 }, { 82, 40, 0, 0 },
          { 18, 40, 0, 0 }, { 82, 40, 0, 0 }, { 18, 40, 0, 0 }, { 82, 40, 0, 0 },
          { 50, 40, 0, 0 }, { 42, 40, 16, 0 } },
    };

    for (const auto& c : cases)
    {
        // Resizing the same card lays it out again, so each case depends only on its size.
        card->setSize (c.width, c.height);
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));

        EXPECT_EQ (card->tagButton.getBounds(), c.tag);
        EXPECT_EQ (card->sourceBox.getBounds(), c.source);
        EXPECT_EQ (card->getSourceIconBounds(), c.sourceIcon);
        EXPECT_EQ (card->getMidiInputBox().getBounds(), c.midiIn);
        EXPECT_EQ (card->getMidiOutputBox().getBounds(), c.midiOut);
        EXPECT_EQ (card->getMidiInIconBounds(), c.midiInIcon);
        EXPECT_EQ (card->getMidiOutIconBounds(), c.midiOutIcon);
        EXPECT_EQ (card->getOutputMeterBounds(), c.outputMeter);
        EXPECT_EQ (card->getInputMeterBounds(), c.inputMeter);
        EXPECT_EQ (card->getUndoButton().getBounds(), c.undo);
        EXPECT_EQ (card->getMuteButton().getBounds(), c.mute);
        EXPECT_EQ (card->getStopButton().getBounds(), c.stop);
        EXPECT_EQ (card->getClearButton().getBounds(), c.clear);
        EXPECT_EQ (card->getRingBounds(), c.ring);
        EXPECT_EQ (card->getRingInteractor().getBounds(), c.ringTouch);
    }

    // A card of no size has nothing of negative size, and paints.
    card->setSize (0, 0);
    EXPECT_TRUE (card->getRingBounds().isEmpty());
    EXPECT_GE (card->getRingInteractor().getWidth(), 0);
    EXPECT_GE (card->tagButton.getHeight(), 0);
    card->setStatus (playing());
    UiTest::paintWith (10, 10, 1.0f, [&] (juce::Graphics& g) { card->paintEntireComponent (g, true); });
}

TEST_F (TrackControlComponentTest, EveryCardSizeTheGridGivesIsUsable)
{
    // The grid gives a card at least its minimum width, and rows of 230 to 600 px (the card
    // 6 px lower). A tall card keeps the buttons in the corners; a short one takes its
    // compact layout; either way nothing overlaps and the ring has room for its state line.
    card->setStatus (playing());

    // Heights run from 224 to 594, which are grid rows of 230 to 600 minus 6 px. The widths range
    // from the minimum to 4072.
    for (const auto width : { TrackControlComponent::kMinimumWidth, 243, 260, 300, 331, 400, 616, 1000, 4072 })
    {
        for (int height = 224; height <= 594; height += 5)
        {
            card->setSize (width, height);
            // Each fault is one line, and all of them are joined into the failure message.
            const auto faults = TrackCardLayoutChecks::findFaults (*card);
            EXPECT_TRUE (faults.isEmpty()) << width << " x " << height << ":\n" << faults.joinIntoString ("\n");
        }
    }
}

//==============================================================================
TEST_F (TrackControlComponentTest, RingTapsAndDragsAreToldApartAtSevenPixels)
{
    struct Case { const char* name; std::initializer_list<juce::Point<int>> moves; int taps; std::vector<float> gains; };
    // Only vertical movement counts, so 60 px sideways is still a tap. Once 7 px is reached, each
    // move reports 1.0 minus 0.01 per pixel below the press; for example, the move to y = 60
    // reports 1.2. Once dragging, even a 2 px offset reports (1.02), and results are held between
    // 0 and 2.
    const Case cases[] = {
        { "still",                   {},                             1, {} },
        { "6 px down",               { { 80, 86 } },                 1, {} },
        { "6 px up and back",        { { 80, 74 }, { 80, 82 } },     1, {} },
        { "sideways only",           { { 140, 80 } },                1, {} },
        { "7 px down reports at once", { { 80, 87 } },               0, { 1.0f - 7.0f * 0.01f } },
        { "50 px up",                { { 80, 60 }, { 80, 30 } },     0, { 1.2f, 1.5f } },
        { "back past the start",     { { 80, 90 }, { 80, 78 } },     0, { 0.9f, 1.02f } },
        { "far down stops at 0",     { { 80, 380 } },                0, { 0.0f } },
        { "far up stops at 2",       { { 80, -300 } },               0, { 2.0f } },
    };

    card->setStatus (playing());
    ASSERT_EQ (card->getRingBounds().getHeight(), 150);      // 1.5 / 150 = 0.01 gain per pixel

    for (const auto& c : cases)
    {
        // Counters are reset per case, because they are cumulative in the fixture.
        taps = 0;
        gains.clear();
        dragRing (c.moves);

        EXPECT_EQ (taps, c.taps) << c.name;
        ASSERT_EQ (gains.size(), c.gains.size()) << c.name;

        for (size_t i = 0; i < gains.size(); ++i)
            EXPECT_NEAR (gains[i], c.gains[i], 1.0e-5f) << c.name << ", report " << i;
    }
}

TEST_F (TrackControlComponentTest, ADragStartsFromTheGainOfTheLastStatusNotFromWhatItReported)
{
    auto status = playing();
    status.gain = 0.5f;
    card->setStatus (status);

    // 50 px at 0.01 per pixel adds 0.5 to the status gain of 0.5, giving 1.0.
    dragRing ({ { 80, 30 } });       // 50 px up
    // The reported 1.0 does not become the new start; only a status sets it.
    dragRing ({ { 80, 30 } });       // again, before any status: still from 0.5
    ASSERT_EQ (gains.size(), 2u);
    EXPECT_NEAR (gains[0], 1.0f, 1.0e-5f);
    EXPECT_NEAR (gains[1], 1.0f, 1.0e-5f);

    // Gains above 2 are stored as 2, so 10 px down gives 1.9.
    status.gain = 2.7f;               // stored as 2
    card->setStatus (status);
    dragRing ({ { 80, 90 } });
    EXPECT_NEAR (gains.back(), 2.0f - 0.1f, 1.0e-5f);

    // Without a ring the drag moves 0.005 per pixel.
    card->setSize (100, 120);
    ASSERT_TRUE (card->getRingBounds().isEmpty());
    // 100 px down at 0.005 per pixel takes 0.5 off 2.0.
    dragRing ({ { 80, 180 } });
    EXPECT_NEAR (gains.back(), 2.0f - 100.0f * 0.005f, 1.0e-5f);
    // taps was never reset in this test, so zero means none of the four drags counted as a tap.
    EXPECT_EQ (taps, 0);
}

TEST_F (TrackControlComponentTest, ButtonsReportOnPressAndClearOnlyWhenHeld)
{
    auto status = playing();
    card->setStatus (status);

    // A click is a press and a release at (20, 20) in the button's own coordinates.
    const auto press = [this] (juce::Component& button)
    {
        mouse (button, &juce::Component::mouseDown, 20, 20);
        mouse (button, &juce::Component::mouseUp, 20, 20);
    };

    press (card->getStopButton());
    press (card->getMuteButton());
    press (card->getUndoButton());
    press (card->getClearButton());      // a plain click clears nothing
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (muteToggles, 1);
    EXPECT_EQ (undos, 1);
    EXPECT_EQ (clears, 0);

    // Pressed and not yet released: the buttons have acted already.
    mouse (card->getStopButton(), &juce::Component::mouseDown, 20, 20);
    // The stop count rises on the press itself.
    EXPECT_EQ (stops, 2);
    mouse (card->getStopButton(), &juce::Component::mouseUp, 20, 20);

    UiTest::FakeClock clock;
    auto& clear = card->getClearButton();
    // The clear button reads time from the fake clock, so holding can be simulated without
    // waiting.
    clear.clock = clock.source();
    mouse (clear, &juce::Component::mouseDown, 20, 20);
    // Runs the held button's timer on the fake clock with 100 before the release, which counts as
    // a long enough hold.
    clock.runTimer (clear, 100);
    mouse (clear, &juce::Component::mouseUp, 20, 20);
    EXPECT_EQ (clears, 1);

    // Undo is disabled while overdubbing, even when there is something to undo.
    status.state = TrackStatus::Overdub;
    card->setStatus (status);
    EXPECT_FALSE (card->getUndoButton().isEnabled());
    // A press on the disabled button reports nothing, so undos stays at 1.
    press (card->getUndoButton());
    EXPECT_EQ (undos, 1);

    // Without anything to undo the button is disabled even while playing.
    status.canUndo = false;
    status.state = TrackStatus::Playing;
    card->setStatus (status);
    EXPECT_FALSE (card->getUndoButton().isEnabled());

    // With redo available the button turns into a redo button, with its own tooltip and icon
    // colour.
    status.canUndo = status.canRedo = true;
    card->setStatus (status);
    EXPECT_TRUE (card->getUndoButton().isEnabled());
    EXPECT_EQ (card->getUndoButton().getTooltip(), "Redo overdub");
    EXPECT_EQ (card->getUndoButton().iconColour, juce::Colour (0xffffa040));
}

TEST_F (TrackControlComponentTest, ButtonColoursIconsAndTheTagFollowTheStatus)
{
    // The dimmed colour is the bright colour at alpha 0x4c.
    const juce::Colour bright (0xffd7d8e2), dimmed (0x4cd7d8e2);

    struct Case { int state; bool muted; juce::Colour stop, clear, mute; bool tagVisible; };
    // Stop is bright only in Recording, Overdub and Playing; clear is dimmed only in Empty. Mute
    // takes the state colour while muted and one fixed colour otherwise. The tag is hidden only in
    // Empty.
    const Case cases[] = {
        { TrackStatus::Empty,     false, dimmed, dimmed, juce::Colour (0xff737d91), false },
        { TrackStatus::Armed,     false, dimmed, bright, juce::Colour (0xff737d91), true },
        { TrackStatus::Recording, false, bright, bright, juce::Colour (0xff737d91), true },
        { TrackStatus::Overdub,   true,  bright, bright, juce::Colour (0xffffb36b), true },
        { TrackStatus::Playing,   true,  bright, bright, juce::Colour (0xff8de6b1), true },
        { TrackStatus::Playing,   false, bright, bright, juce::Colour (0xff737d91), true },
        { TrackStatus::Stopped,   true,  dimmed, bright, juce::Colour (0xff9fb7ff), true },
        { 17,                     false, dimmed, bright, juce::Colour (0xff737d91), true },
    };

    for (const auto& c : cases)
    {
        auto status = playing();
        status.state = c.state;
        status.muted = c.muted;
        card->setStatus (status);
        SCOPED_TRACE (c.state);

        EXPECT_EQ (card->getStopButton().iconColour, c.stop);
        EXPECT_EQ (card->getClearButton().iconColour, c.clear);
        EXPECT_EQ (card->getMuteButton().iconColour, c.mute);
        EXPECT_EQ (card->tagButton.isVisible(), c.tagVisible);
        EXPECT_EQ (card->getStateColour(), TrackCardText::getStateColour (c.state));
    }

    // The mute icon switches between the speaker and the crossed-out speaker: they differ in
    // their drawn bounds.
    auto status = playing();
    card->setStatus (status);
    // The two icons are told apart by their drawable bounds, which must differ between the speaker
    // and the crossed-out speaker.
    const auto speaker = card->getMuteButton().getIcon()->getDrawableBounds();
    status.muted = true;
    card->setStatus (status);
    EXPECT_NE (card->getMuteButton().getIcon()->getDrawableBounds(), speaker);
    status.muted = false;
    card->setStatus (status);
    EXPECT_EQ (card->getMuteButton().getIcon()->getDrawableBounds(), speaker);

    // The baseline of 8 beats at 4 per bar gives four marks times 2.
    EXPECT_EQ (card->tagButton.getButtonText(),
               juce::String (juce::CharPointer_UTF8 ("[\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f] \xc3\x97 2")));
}

TEST_F (TrackControlComponentTest, StatusValuesAreClampedAndTheNumberComesFromEachStatus)
{
    // Before any status, the title is the construction index plus one: 2 gives "3".
    EXPECT_EQ (card->getTitleText(), "3");      // from the index it was made with, until a status
    EXPECT_EQ (card->getStateText(), "EMPTY");

    auto status = playing();
    status.trackIndex = 6;
    // A progress of 1.7 must be clamped, and 59.6 seconds rounds to 1:00.
    status.progress = 1.7f;
    status.seconds = 59.6f;
    status.pending = true;
    card->setStatus (status);

    EXPECT_EQ (card->getTitleText(), "7");
    // Pending does not change the text while playing.
    EXPECT_EQ (card->getStateText(), "PLAYING");
    EXPECT_EQ (card->getTimeText(), "1:00");

    status.state = TrackStatus::Recording;
    card->setStatus (status);
    EXPECT_EQ (card->getStateText(), "FINISHING");

    // Values that are not numbers show as nothing (progress, levels) or unity (gain), and
    // do not count as a change on every tick.
    const auto notANumber = std::numeric_limits<float>::quiet_NaN();
    status = playing();
    // NaN progress and levels are shown as nothing, and a NaN gain counts as 1.0.
    status.progress = status.outputLevel = status.inputLevel = status.gain = notANumber;
    status.seconds = 0.0f;
    card->setStatus (status);
    EXPECT_EQ (card->getTimeText(), "");

    // The recorder is attached after the first NaN status, so only the repeat is recorded. It must
    // request nothing, which means NaN values cannot compare as changed.
    auto& recorder = RepaintRecorder::attach (*card);
    card->setStatus (status);
    EXPECT_EQ (recorder.getRequestCount(), 0);

    dragRing ({ { 80, 30 } });
    ASSERT_FALSE (gains.empty());
    // 50 px up from unity at 0.01 per pixel gives 1.5.
    EXPECT_NEAR (gains.back(), 1.5f, 1.0e-5f);
}

//==============================================================================
TEST_F (TrackControlComponentTest, MidiRoutingItemsStandForADeviceAndAChannel)
{
    std::vector<std::pair<juce::String, int>> inputs, outputs;
    card->onMidiInputChanged = [&] (const juce::String& id, int channel) { inputs.emplace_back (id, channel); };
    card->onMidiOutputChanged = [&] (const juce::String& id, int channel) { outputs.emplace_back (id, channel); };

    // A third name without an id is left out.
    card->setMidiInputDevices ({ "Keys", "Pads", "Ghost" }, { "usb-keys", "usb-pads" });
    card->setMidiOutputDevices ({ "Synth" }, { "usb-synth" });

    auto& in = card->getMidiInputBox();
    auto& out = card->getMidiOutputBox();
    // Each device gets one "any" item and 16 channel items, plus a single "(none)" item: 1 + 2 *
    // 17 = 35 for inputs and 1 + 17 = 18 for outputs.
    EXPECT_EQ (in.getNumItems(), 1 + 2 * 17);
    EXPECT_EQ (out.getNumItems(), 1 + 17);

    struct Item { int id; const char* text; const char* device; int channel; };
    // Ids follow 2 + 17 * device + channel, with channel 0 meaning any. For example, Pads / 16 is
    // 2 + 17 + 16 = 35.
    const Item inItems[] = {
        { 1, "(none)", "", 0 },
        { 2, "Keys / any", "usb-keys", 0 },
        { 3, "Keys / 1", "usb-keys", 1 },
        { 18, "Keys / 16", "usb-keys", 16 },
        { 19, "Pads / any", "usb-pads", 0 },
        { 35, "Pads / 16", "usb-pads", 16 },
    };

    for (const auto& item : inItems)
    {
        EXPECT_EQ (in.getItemText (in.indexOfItemId (item.id)), item.text);
        // A synchronous notification runs the callback before the next line reads inputs.
        in.setSelectedId (item.id, juce::sendNotificationSync);
        ASSERT_FALSE (inputs.empty());
        EXPECT_EQ (inputs.back(), std::make_pair (juce::String (item.device), item.channel)) << item.text;
    }

    // For outputs, channel 0 reads "as recorded" instead of "any".
    EXPECT_EQ (out.getItemText (1), "Synth / as recorded");
    // Id 5 is 2 + 3, so it means channel 3 of the first output device.
    out.setSelectedId (5, juce::sendNotificationSync);
    ASSERT_EQ (outputs.size(), 1u);
    EXPECT_EQ (outputs.back(), std::make_pair (juce::String ("usb-synth"), 3));

    // Selecting by device and channel: never notifies, and what is not listed is "(none)".
    inputs.clear();
    outputs.clear();

    struct Selection { const char* device; int channel; int id; };
    // Only an exact id match with a channel from 0 to 16 selects an item: usb-pads with channel 3
    // gives 2 + 17 + 3 = 22. An unknown device, channel 17, a case-changed id or an empty device
    // all fall back to "(none)", which is id 1.
    const Selection selections[] = {
        { "usb-pads", 3, 22 },
        { "usb-keys", 0, 2 },
        { "usb-gone", 0, 1 },
        { "usb-keys", 17, 1 },
        { "USB-KEYS", 1, 1 },
        { "", 0, 1 },
        { "", 4, 1 },
    };

    for (const auto& s : selections)
    {
        card->selectMidiInput (s.device, s.channel);
        EXPECT_EQ (in.getSelectedId(), s.id) << s.device << " " << s.channel;
    }

    card->selectMidiOutput ("usb-synth", 16);
    // usb-synth with channel 16 is id 2 + 16 = 18.
    EXPECT_EQ (out.getSelectedId(), 18);
    EXPECT_TRUE (inputs.empty());
    EXPECT_TRUE (outputs.empty());

    // Refilling with no devices leaves "(none)" and sends nothing.
    card->setMidiInputDevices ({}, {});
    EXPECT_EQ (in.getNumItems(), 1);
    EXPECT_TRUE (inputs.empty());
}

TEST_F (TrackControlComponentTest, SelectorsShowTheirEmptyTextsAndTheSourceReportsChanges)
{
    EXPECT_EQ (card->sourceBox.getTextWhenNothingSelected(), "Source");
    EXPECT_EQ (card->sourceBox.getTextWhenNoChoicesAvailable(), "No inputs");
    EXPECT_EQ (card->getMidiInputBox().getTextWhenNothingSelected(), "MIDI In");
    EXPECT_EQ (card->getMidiInputBox().getTextWhenNoChoicesAvailable(), "No MIDI in");
    EXPECT_EQ (card->getMidiOutputBox().getTextWhenNothingSelected(), "MIDI Out");
    EXPECT_EQ (card->getMidiOutputBox().getTextWhenNoChoicesAvailable(), "No MIDI out");

    card->sourceBox.addItem ("Stereo 1/2", 2);
    card->sourceBox.addItem ("In 1", 100);
    card->sourceBox.setSelectedId (100, juce::sendNotificationSync);
    card->sourceBox.setSelectedId (2, juce::dontSendNotification);
    // Only the synchronous selection counts; the one made with dontSendNotification does not
    // report.
    EXPECT_EQ (sourceChanges, 1);

    // Without a routing callback a selection goes nowhere.
    card->setMidiInputDevices ({ "Keys" }, { "k" });
    // This fixture sets no MIDI routing callback, so the selection has nowhere to report to and
    // must still run without one.
    card->getMidiInputBox().setSelectedId (3, juce::sendNotificationSync);
}

//==============================================================================
TEST_F (TrackControlComponentTest, AnUnchangedStatusRepaintsNothing)
{
    auto& recorder = RepaintRecorder::attach (*card);

    // States 0 to 5 plus the unknown 9. The flags vary with the state, so each repeat also carries
    // muted, canRedo or pending values.
    for (int state : { 0, 1, 2, 3, 4, 5, 9 })
    {
        auto status = playing();
        status.state = state;
        status.muted = state == TrackStatus::Overdub;
        status.canRedo = state == TrackStatus::Stopped;
        status.pending = state == TrackStatus::Recording;
        card->setStatus (status);
        // Clearing after the first status leaves only what the identical second status requests.
        recorder.clear();

        card->setStatus (status);
        EXPECT_EQ (recorder.getRequestCount(), 0) << "state " << state;
    }
}

TEST_F (TrackControlComponentTest, APlayingTickRepaintsOnlyTheRingAndTheMeters)
{
    auto status = playing();
    card->setStatus (status);
    auto& recorder = RepaintRecorder::attach (*card);

    for (int tick = 1; tick <= 30; ++tick)
    {
        // Every tick changes progress, time and both levels, so the ring and both meters all
        // repaint.
        status.progress += 0.01f;
        status.seconds += 0.033f;
        status.outputLevel = 0.5f + 0.01f * (float) (tick % 7);
        status.inputLevel = 0.1f + 0.01f * (float) (tick % 5);
        card->setStatus (status);
    }

    // The ring's paint bounds include its glow margin; together with the two meters they are all a
    // tick may repaint.
    juce::RectangleList<int> expected (card->getRingPaintBounds());
    expected.add (card->getOutputMeterBounds());
    expected.add (card->getInputMeterBounds());

    // The recorded areas must fill the expected union's bounds exactly, and each recorded area
    // must lie inside it.
    EXPECT_EQ (recorder.getAreas().getBounds(), expected.getBounds());

    for (const auto& area : recorder.getAreas())
        EXPECT_TRUE (expected.containsRectangle (area)) << area.toString();

    // The ring with its glow margin and the two meters: well under half of the card.
    juce::int64 expectedPixels = 0;

    for (const auto& r : expected)
        expectedPixels += (juce::int64) r.getWidth() * r.getHeight();

    // The recorded pixel count must equal the total area of the three rectangles.
    EXPECT_EQ (recorder.getPixelCount(), expectedPixels);
    EXPECT_LT (recorder.getPixelCount(), (juce::int64) card->getWidth() * card->getHeight() / 2);
}

TEST_F (TrackControlComponentTest, EachChangeRepaintsItsOwnRectangle)
{
    enum class Area { nothing, ring, outputMeter, inputMeter, undoButton, tagButton, wholeCard };

    struct Case { const char* name; std::function<void (TrackStatus&)> change; Area area; };
    // At 2.2 seconds the time still rounds to 2, so nothing repaints; at 2.6 it rounds to 3 and
    // the ring repaints. Pending while playing changes no text. Removing beats changes the tag
    // text. The state, mute and number change the whole card.
    const Case cases[] = {
        { "detail",                  [] (TrackStatus& s) { s.detail = "Loop 3: Playing 2.00s"; },   Area::nothing },
        { "time within the second",  [] (TrackStatus& s) { s.seconds = 2.2f; },                    Area::nothing },
        { "pending while playing",   [] (TrackStatus& s) { s.pending = true; },                    Area::nothing },
        { "untagged",                [] (TrackStatus& s) { s.beats = 0; },                         Area::tagButton },
        { "progress",                [] (TrackStatus& s) { s.progress = 0.3f; },                   Area::ring },
        { "time to the next second", [] (TrackStatus& s) { s.seconds = 2.6f; },                    Area::ring },
        { "gain",                    [] (TrackStatus& s) { s.gain = 0.9f; },                       Area::ring },
        { "output level",            [] (TrackStatus& s) { s.outputLevel = 0.6f; },                Area::outputMeter },
        { "input level",             [] (TrackStatus& s) { s.inputLevel = 0.0f; },                 Area::inputMeter },
        { "can undo",                [] (TrackStatus& s) { s.canUndo = false; },                   Area::undoButton },
        { "can redo",                [] (TrackStatus& s) { s.canRedo = true; },                    Area::undoButton },
        { "beats",                   [] (TrackStatus& s) { s.beats = 10; },                        Area::tagButton },
        { "state",                   [] (TrackStatus& s) { s.state = TrackStatus::Overdub; },      Area::wholeCard },
        { "mute",                    [] (TrackStatus& s) { s.muted = true; },                      Area::wholeCard },
        { "number",                  [] (TrackStatus& s) { s.trackIndex = 3; },                    Area::wholeCard },
    };

    for (const auto& c : cases)
    {
        // A fresh card for each case keeps the recorder and status from an earlier case out; no
        // callbacks are needed here.
        card = makeTrackControlComponent (2, {}, {}, {}, {}, {}, {}, {});
        card->setSize (242, 400);
        card->setVisible (true);

        auto status = playing();
        card->setStatus (status);
        auto& recorder = RepaintRecorder::attach (*card);

        c.change (status);
        card->setStatus (status);

        const auto expected = [&]() -> Rect
        {
            switch (c.area)
            {
                case Area::nothing:     return {};
                case Area::ring:        return card->getRingPaintBounds();
                case Area::outputMeter: return card->getOutputMeterBounds();
                case Area::inputMeter:  return card->getInputMeterBounds();
                case Area::undoButton:  return card->getUndoButton().getBounds();
                case Area::tagButton:   return card->tagButton.getBounds();
                case Area::wholeCard:        return card->getLocalBounds();
            }

            return {};
        }();

        // The bounds of every recorded area must equal the single expected rectangle; for no
        // change, that is an empty rectangle.
        EXPECT_EQ (recorder.getAreas().getBounds(), expected) << c.name;
    }
}
