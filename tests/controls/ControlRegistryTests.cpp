/*
 * Tests for ControlRegistry, which runs registered trigger and value actions from MIDI messages
 * and key presses matched against its bindings, and whose learn mode turns the next usable message
 * or key into a binding for the target id. The fixture records every action call as an id and
 * value in `calls`, so each test compares the recorded sequence. MIDI-driven actions and learned
 * notifications are only expected after dispatchPendingMessages runs the message loop, while key
 * presses act and notify at once. Later tests cover re-entrant calls from actions and callbacks,
 * the generations that removeAllActions starts, and allocation-free handling of unmatched MIDI.
 */
#include <gtest/gtest.h>
#include "controls/ControlRegistry.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoopPump.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // The channel, counted 1 to 16, goes into the low nibble of the status byte, so noteOn (10,
    // 38, 80) builds status 0x99.
    juce::MidiMessage noteOn (int channel, int number, int velocity)  { return juce::MidiMessage (0x90 | (channel - 1), number, velocity); }
    // Note-offs are built with velocity 0 on status 0x80 plus the channel.
    juce::MidiMessage noteOff (int channel, int number)               { return juce::MidiMessage (0x80 | (channel - 1), number, 0); }
    // Controller messages use status 0xB0 plus the channel, with the controller number and value
    // as data bytes.
    juce::MidiMessage controller (int channel, int number, int value) { return juce::MidiMessage (0xB0 | (channel - 1), number, value); }

    /** One call of an action: its id and the value it got (-1 for a Trigger action). */
    struct Call
    {
        juce::String id;
        float value;

        // Values compare exactly, so tests expecting a fraction compute it the same way, as 64.0f
        // / 127.0f, rather than writing a rounded literal.
        bool operator== (const Call& other) const { return id == other.id && value == other.value; }
    };

    // Lets gtest print whole vectors of calls as id=value when an EXPECT_EQ fails.
    std::ostream& operator<< (std::ostream& os, const Call& c)  { return os << c.id << "=" << c.value; }

    class ControlRegistryTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            // Actions are withdrawn before the queue is drained, so work posted during the test
            // runs nothing and cannot push into `calls` of a fixture that is about to be
            // destroyed.
            registry.removeAllActions();
            dispatchPendingMessages();
        }

        void addTrigger (const juce::String& id)
        {
            // The id is captured by value so each lambda records the id it was registered under,
            // even when several share one binding.
            registry.addTriggerAction (id, [this, id] { calls.push_back ({ id, -1.0f }); });
        }

        void addValue (const juce::String& id)
        {
            // Value actions record the float they receive, which these tests expect in the range 0
            // to 1.
            registry.addValueAction (id, [this, id] (float v) { calls.push_back ({ id, v }); });
        }

        MidiTrigger bindingOf (const juce::String& id) const
        {
            // getMidiBindings is copied into a local map so the lookup below does not depend on
            // the registry's own storage.
            const auto bindings = registry.getMidiBindings();
            const auto it = bindings.find (id);
            // An unbound id yields a default MidiTrigger, so tests can read fields such as
            // dataByte without checking that a binding exists first.
            return it != bindings.end() ? it->second : MidiTrigger();
        }

        ControlRegistry registry;
        std::vector<Call> calls;
    };
}

//==============================================================================
TEST_F (ControlRegistryTest, MidiActionsRunLaterOnTheMessageThreadInIdOrder)
{
    // Registered out of order on purpose: the expected order below is plain string order, where
    // "track.10" sorts before "track.2" because '1' is less than '2'.
    addValue ("track.2.gain");
    addValue ("track.10.gain");
    addValue ("global.volume");
    // All three ids share one binding on channel 1, controller 7; it was made from value 0, yet
    // the later message with value 64 still matches it.
    for (auto* id : { "track.2.gain", "track.10.gain", "global.volume" })
        registry.setMidiBinding (id, MidiTrigger::fromMessage (controller (1, 7, 0), {}, {}));

    registry.handleIncomingMidi (controller (1, 7, 64), {}, {});
    // handleIncomingMidi only queues the work, so nothing may have run yet.
    EXPECT_TRUE (calls.empty()) << "nothing runs on the thread that delivers MIDI";

    dispatchPendingMessages();
    // Controller values are scaled by 127, so 64 becomes about 0.504.
    const auto v = 64.0f / 127.0f;
    EXPECT_EQ (calls, (std::vector<Call> { { "global.volume", v }, { "track.10.gain", v }, { "track.2.gain", v } }));
}

TEST_F (ControlRegistryTest, ValuesFromControllersNotesAndKeys)
{
    addValue ("track.1.gain");
    registry.setMidiBinding ("track.1.gain", MidiTrigger::fromMessage (controller (1, 7, 0), {}, {}));
    // Key bindings are written straight into the map that getKeyBindings returns by reference.
    registry.getKeyBindings()["track.1.gain"] = { 'G', 0 };

    registry.handleIncomingMidi (controller (1, 7, 64), {}, {});
    registry.handleIncomingMidi (controller (1, 7, 127), {}, {});
    dispatchPendingMessages();
    // A matched key returns true and runs the action immediately, without the message loop.
    ASSERT_TRUE (registry.handleKeyPress ('G', 0));

    ASSERT_EQ (calls.size(), 3u);
    // Controller 64 gives 64 / 127, about 0.504, and 127 gives exactly 1.
    EXPECT_NEAR (calls[0].value, 0.504f, 0.001f);
    EXPECT_EQ (calls[1].value, 1.0f);
    EXPECT_EQ (calls[2].value, 1.0f) << "a key gives exactly 1";
}

TEST_F (ControlRegistryTest, ControllerButtonFiresTriggerOncePerPressButValueActionsGetEveryValue)
{
    addTrigger ("track.1.tap");
    addValue ("track.1.gain");
    // The same controller-64 binding serves a trigger and a value action; the expected calls show
    // the trigger firing only on value 127 and the value action getting 127 and 0.
    const auto button = MidiTrigger::fromMessage (controller (1, 64, 127), {}, {});
    registry.setMidiBinding ("track.1.tap", button);
    registry.setMidiBinding ("track.1.gain", button);

    // Two presses, each a value of 127 followed by a release of 0.
    for (int press = 0; press < 2; ++press)
    {
        registry.handleIncomingMidi (controller (1, 64, 127), {}, {});
        registry.handleIncomingMidi (controller (1, 64, 0), {}, {});
    }

    dispatchPendingMessages();
    // Within one message the actions run in id order, so "track.1.gain" comes before
    // "track.1.tap".
    EXPECT_EQ (calls, (std::vector<Call> { { "track.1.gain", 1.0f }, { "track.1.tap", -1.0f }, { "track.1.gain", 0.0f },
                                           { "track.1.gain", 1.0f }, { "track.1.tap", -1.0f }, { "track.1.gain", 0.0f } }));
}

TEST_F (ControlRegistryTest, NoteOffsAndSilentNotesNeitherFireNorLearn)
{
    addTrigger ("pad.1.hit");
    registry.setMidiBinding ("pad.1.hit", MidiTrigger::fromMessage (noteOn (1, 36, 100), {}, {}));

    // A zero-velocity note-on and a note-off for the bound note must not fire it.
    registry.handleIncomingMidi (noteOn (1, 36, 0), {}, {});
    registry.handleIncomingMidi (noteOff (1, 36), {}, {});

    // The learn target has no registered action; learning does not require one.
    registry.setLearnTarget ("track.1.tap");
    registry.handleIncomingMidi (noteOn (1, 36, 0), {}, {});
    registry.handleIncomingMidi (noteOff (1, 36), {}, {});
    dispatchPendingMessages();

    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (registry.getLearnTarget(), "track.1.tap") << "still waiting";
    // Still one binding: neither silent note was learned as a new one.
    EXPECT_EQ (registry.getNumMidiBindings(), 1);
}

TEST_F (ControlRegistryTest, LearningFromMidiStoresTheBindingAndNotifiesLater)
{
    addTrigger ("global.playAll");
    addTrigger ("track.1.tap");
    registry.setMidiBinding ("global.playAll", MidiTrigger::fromMessage (controller (2, 20, 1), {}, {}));

    std::vector<std::pair<juce::String, MidiTrigger>> learned;
    // The callback captures `learned` by reference to collect each notification in order.
    registry.setOnMidiLearned ([&] (juce::String id, MidiTrigger t) { learned.emplace_back (id, t); });

    // A bound controller arriving while waiting is learned instead of firing its action.
    registry.setLearnTarget ("track.1.tap");
    // A device id and name are passed along; the learned trigger keeps both.
    registry.handleIncomingMidi (controller (2, 20, 100), "hw:3", "Foot Switch");

    // The learn target is cleared during the MIDI call itself, even though the notification is
    // only posted.
    EXPECT_EQ (registry.getLearnTarget(), "");
    EXPECT_TRUE (learned.empty()) << "the notification is posted, not called on the MIDI thread";

    dispatchPendingMessages();
    EXPECT_TRUE (calls.empty());
    ASSERT_EQ (learned.size(), 1u);
    EXPECT_EQ (learned[0].first, "track.1.tap");
    // describe gives the controller number, the channel and the device name in parentheses.
    EXPECT_EQ (learned[0].second.describe(), "CC 20 ch 2 (Foot Switch)");
    // The learned binding is stored before the notification runs and equals the trigger handed to
    // it.
    EXPECT_EQ (bindingOf ("track.1.tap"), learned[0].second);
    EXPECT_EQ (bindingOf ("track.1.tap").device, "hw:3");

    // Learn mode is over: the next message fires both bound actions.
    registry.handleIncomingMidi (controller (2, 20, 100), "hw:3", "Foot Switch");
    dispatchPendingMessages();
    // Both ids bound to channel 2, controller 20 fire, in id order.
    EXPECT_EQ (calls, (std::vector<Call> { { "global.playAll", -1.0f }, { "track.1.tap", -1.0f } }));
}

TEST_F (ControlRegistryTest, RetargetingAndLearningOnlyReplacesThatKindOfBinding)
{
    // "b" starts with both a key binding and a MIDI binding.
    registry.getKeyBindings()["b"] = { 'K', 0 };
    registry.setMidiBinding ("b", MidiTrigger::fromMessage (noteOn (1, 1, 1), {}, {}));

    registry.setLearnTarget ("a");
    // The second target replaces the first, so only "b" learns and "a" gets nothing.
    registry.setLearnTarget ("b");
    registry.handleIncomingMidi (noteOn (5, 60, 90), {}, {});

    // The learned note replaces b's MIDI binding instead of adding one, and b's key binding is
    // left as it was.
    EXPECT_EQ (registry.getNumMidiBindings(), 1);
    EXPECT_EQ (bindingOf ("b").dataByte, 60);
    EXPECT_EQ (registry.getKeyBindings().at ("b"), (KeyTrigger { 'K', 0 }));

    registry.setLearnTarget ("b");
    // An empty target cancels learn mode.
    registry.setLearnTarget ({});
    registry.handleIncomingMidi (noteOn (5, 61, 90), {}, {});
    EXPECT_EQ (bindingOf ("b").dataByte, 60) << "cancelled learn mode learns nothing";
}

TEST_F (ControlRegistryTest, BindingLearnedFromHostMidiAnswersEveryDevice)
{
    addTrigger ("pad.3.hit");
    registry.setLearnTarget ("pad.3.hit");
    // Learned from a message with an empty device id; this message itself runs nothing.
    registry.handleIncomingMidi (noteOn (10, 38, 80), {}, {});

    registry.handleIncomingMidi (noteOn (10, 38, 80), "usb-1", "Pads");
    registry.handleIncomingMidi (noteOn (10, 38, 80), {}, {});
    // Of these three, the two on channel 10 fire whatever their device, and the one on channel 9
    // does not match, giving 2 calls.
    registry.handleIncomingMidi (noteOn (9, 38, 80), "usb-1", "Pads");
    dispatchPendingMessages();

    EXPECT_EQ (calls.size(), 2u);
}

//==============================================================================
TEST_F (ControlRegistryTest, KeysLearnAndRunAtOnce)
{
    addTrigger ("global.playAll");
    std::vector<std::pair<juce::String, KeyTrigger>> learned;
    // Key learns notify through their own callback, called synchronously.
    registry.setOnKeyLearned ([&] (juce::String id, KeyTrigger k) { learned.emplace_back (id, k); });

    registry.setLearnTarget ("global.playAll");
    // Key code 0 is refused, is not reported as handled and leaves learn mode waiting.
    EXPECT_FALSE (registry.handleKeyPress (0, 1)) << "key code 0";
    EXPECT_EQ (registry.getLearnTarget(), "global.playAll");

    // The modifiers, here 2, are part of the learned binding.
    EXPECT_TRUE (registry.handleKeyPress ('P', 2));
    ASSERT_EQ (learned.size(), 1u) << "called at once";
    EXPECT_EQ (learned[0].first, "global.playAll");
    EXPECT_EQ (learned[0].second, (KeyTrigger { 'P', 2 }));
    EXPECT_TRUE (calls.empty()) << "the learned key runs nothing";
    EXPECT_EQ (registry.getLearnTarget(), "");

    EXPECT_TRUE (registry.handleKeyPress ('P', 2));
    EXPECT_EQ (calls.size(), 1u) << "runs at once, without the message loop";

    // Both the key code and the modifiers must match, so a different value of either is not
    // handled.
    EXPECT_FALSE (registry.handleKeyPress ('P', 3));
    EXPECT_FALSE (registry.handleKeyPress ('Q', 2));
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (ControlRegistryTest, KeyBoundToAnUnregisteredIdIsHandledButRunsNothing)
{
    // A key bound to an id with no action still counts as handled.
    registry.getKeyBindings()["never.registered"] = { 'N', 0 };
    EXPECT_TRUE (registry.handleKeyPress ('N', 0));
    EXPECT_TRUE (calls.empty());
}

TEST_F (ControlRegistryTest, ActionsAndCallbacksMayCallBackIntoTheRegistry)
{
    // The action removes itself while running; it runs once for the key press and is gone when the
    // bound note arrives later.
    registry.addTriggerAction ("self.remove", [this] { registry.removeAction ("self.remove"); calls.push_back ({ "removed", -1 }); });
    registry.getKeyBindings()["self.remove"] = { 'R', 0 };
    registry.setMidiBinding ("self.remove", MidiTrigger::fromMessage (noteOn (1, 5, 5), {}, {}));

    // The MIDI-learned callback starts a new learn for "again", so the key press of 'Y' below is
    // learned instead of looked up.
    registry.setOnMidiLearned ([this] (juce::String, MidiTrigger) { registry.setLearnTarget ("again"); });
    // The key-learned callback edits the very map the registry just wrote into.
    registry.setOnKeyLearned ([this] (juce::String, KeyTrigger) { registry.getKeyBindings().erase ("x"); });

    EXPECT_TRUE (registry.handleKeyPress ('R', 0));
    registry.handleIncomingMidi (noteOn (1, 5, 5), {}, {});
    registry.setLearnTarget ("x");
    // Learned as "x"; its notification only runs when the queue is dispatched.
    registry.handleIncomingMidi (noteOn (1, 9, 9), {}, {});
    dispatchPendingMessages();
    // 'Y' becomes the binding for "again", which clears the learn target again and fires the key
    // callback.
    EXPECT_TRUE (registry.handleKeyPress ('Y', 0));

    EXPECT_EQ (calls.size(), 1u);
    EXPECT_EQ (registry.getLearnTarget(), "");
    EXPECT_EQ (registry.getKeyBindings().count ("x"), 0u);
}

//==============================================================================
TEST_F (ControlRegistryTest, RegistrationRules)
{
    // Empty ids are ignored for both kinds of action.
    registry.addTriggerAction ({}, [] {});
    registry.addValueAction ({}, [] (float) {});
    EXPECT_TRUE (registry.getActionIds().isEmpty());

    addTrigger ("pad.2.hit");
    addTrigger ("pad.10.hit");
    addTrigger ("global.stopAll");
    // getActionIds returns the ids in string order, not registration order.
    EXPECT_EQ (registry.getActionIds(), juce::StringArray ({ "global.stopAll", "pad.10.hit", "pad.2.hit" }));

    // Registering again replaces the action, kind included.
    addValue ("pad.2.hit");
    registry.getKeyBindings()["pad.2.hit"] = { 'H', 0 };
    // A value action run by a key gets 1.
    registry.handleKeyPress ('H', 0);
    EXPECT_EQ (calls, (std::vector<Call> { { "pad.2.hit", 1.0f } }));

    // Removing an action keeps its bindings.
    registry.setMidiBinding ("pad.2.hit", MidiTrigger());
    // Removing an id keeps its MIDI and key bindings, and removing one that was never registered
    // changes nothing.
    registry.removeAction ("pad.2.hit");
    registry.removeAction ("not.there");
    EXPECT_EQ (registry.getActionIds(), juce::StringArray ({ "global.stopAll", "pad.10.hit" }));
    EXPECT_EQ (registry.getNumMidiBindings(), 1);
    EXPECT_EQ (registry.getKeyBindings().count ("pad.2.hit"), 1u);

    // Empty action functions are skipped silently.
    registry.addTriggerAction ("empty", nullptr);
    // A null action function is accepted; its key is still handled without running anything.
    registry.getKeyBindings()["empty"] = { 'E', 0 };
    EXPECT_TRUE (registry.handleKeyPress ('E', 0));
}

TEST_F (ControlRegistryTest, RemoveAllActionsSilencesEverythingAlreadyQueued)
{
    addTrigger ("track.1.tap");
    addValue ("track.1.gain");
    // Both actions share note 40 on channel 1.
    registry.setMidiBinding ("track.1.tap", MidiTrigger::fromMessage (noteOn (1, 40, 1), {}, {}));
    registry.setMidiBinding ("track.1.gain", MidiTrigger::fromMessage (noteOn (1, 40, 1), {}, {}));

    int learnedCalls = 0;
    registry.setOnMidiLearned ([&] (juce::String, MidiTrigger) { ++learnedCalls; });
    registry.setLearnTarget ("pad.1.hit");
    // Note 41 is learned for "pad.1.hit", posting a notification; the two note-40 messages after
    // it queue both actions twice.
    registry.handleIncomingMidi (noteOn (1, 41, 90), {}, {});
    registry.handleIncomingMidi (noteOn (1, 40, 90), {}, {});
    registry.handleIncomingMidi (noteOn (1, 40, 90), {}, {});

    // Withdrawing all actions silences the four queued runs and the queued learn notification,
    // even though the same ids are registered again before the queue is dispatched.
    registry.removeAllActions();
    addTrigger ("track.1.tap");
    addValue ("track.1.gain");
    dispatchPendingMessages();

    EXPECT_TRUE (calls.empty()) << "even though the same ids are registered again";
    EXPECT_EQ (learnedCalls, 0);
    EXPECT_EQ (bindingOf ("pad.1.hit").dataByte, 41) << "the learned binding itself is kept";
    // Only the two actions registered after the withdrawal remain.
    EXPECT_TRUE (registry.getActionIds().size() == 2);

    // The next generation works normally.
    registry.handleIncomingMidi (noteOn (1, 40, 127), {}, {});
    dispatchPendingMessages();
    // The new registrations respond to new MIDI, in id order.
    EXPECT_EQ (calls, (std::vector<Call> { { "track.1.gain", 1.0f }, { "track.1.tap", -1.0f } }));
}

TEST_F (ControlRegistryTest, RemoveAllActionsWithdrawsTheLearnedCallbacksOfItsGeneration)
{
    // The order the stress test can meet by chance, driven here step by step: learn mode is
    // waiting, the actions are withdrawn, and a learn arrives (from MIDI on the audio thread,
    // or a key) before the next generation has set its callbacks.
    int oldMidiLearned = 0, oldKeyLearned = 0, newMidiLearned = 0;
    // The callbacks of the generation that is about to be withdrawn.
    registry.setOnMidiLearned ([&] (juce::String, MidiTrigger) { ++oldMidiLearned; });
    registry.setOnKeyLearned ([&] (juce::String, KeyTrigger) { ++oldKeyLearned; });
    registry.setLearnTarget ("track.1.tap");

    // After this, learns from MIDI or keys call neither these callbacks nor any callback set only
    // after the learn happened.
    registry.removeAllActions();
    registry.handleIncomingMidi (noteOn (1, 40, 90), {}, {});
    registry.setLearnTarget ("track.1.gain");
    // The key is learned and reported handled even though no key callback is heard.
    EXPECT_TRUE (registry.handleKeyPress ('K', 0));

    // Set after both learns, so it must not receive the MIDI learn already queued.
    registry.setOnMidiLearned ([&] (juce::String, MidiTrigger) { ++newMidiLearned; });
    dispatchPendingMessages();

    EXPECT_EQ (oldMidiLearned, 0) << "posted after the withdrawal, under the new generation's flag";
    EXPECT_EQ (oldKeyLearned, 0);
    EXPECT_EQ (newMidiLearned, 0) << "the new callback was not set when that learn happened";
    EXPECT_EQ (bindingOf ("track.1.tap").dataByte, 40) << "the bindings are learned all the same";
    EXPECT_EQ (registry.getKeyBindings().count ("track.1.gain"), 1u);

    // The next generation's callback hears its own learns.
    registry.setLearnTarget ("track.2.tap");
    registry.handleIncomingMidi (noteOn (1, 41, 90), {}, {});
    dispatchPendingMessages();
    EXPECT_EQ (newMidiLearned, 1);
    EXPECT_EQ (oldMidiLearned, 0);
}

//==============================================================================
TEST_F (ControlRegistryTest, UnmatchedMidiAllocatesNothing)
{
    // Only one action exists, but sixteen bindings on channel 10 cover notes 36 to 51 from device
    // "dev".
    addTrigger ("pad.1.hit");
    for (int i = 0; i < 16; ++i)
        registry.setMidiBinding ("pad." + juce::String (i + 1) + ".hit", MidiTrigger::fromMessage (noteOn (10, 36 + i, 1), "dev", {}));

    // Each misses every binding: a note on the wrong channel, a note-off, a controller on a bound
    // number and a zero-velocity note-on.
    const juce::MidiMessage messages[] = { noteOn (1, 36, 100), noteOff (10, 36), controller (10, 36, 5), noteOn (10, 36, 0) };
    // Built once outside the counted loop so creating the string is not counted.
    const juce::String deviceId ("dev");

    // One call before counting starts, so only the repeated calls below are measured.
    registry.handleIncomingMidi (messages[0], deviceId, {});

    const ScopedAllocationCount count;

    for (int round = 0; round < 100; ++round)
        for (const auto& m : messages)
            registry.handleIncomingMidi (m, deviceId, {});

    // 400 unmatched messages are expected to allocate nothing at all.
    EXPECT_EQ (count.getNumAllocations(), 0u);
}
