#pragma once

#include "controls/BindingMaps.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>

//==============================================================================
/** Whether an action takes no value (Trigger) or a value from 0 to 1 (Value). */
enum class ControlKind : int
{
    Trigger = 0,
    Value = 1
};

/** One registered action: onTrigger is set for Trigger actions, onValue for Value actions. */
struct ControlAction
{
    ControlKind kind = ControlKind::Trigger;
    std::function<void()> onTrigger;
    std::function<void (float)> onValue;
};

//==============================================================================
/** The remotely controllable actions of the main window, keyed by text id, and the MIDI and
    key bindings that fire them.

    Incoming MIDI (audio thread, or the MIDI input thread of the stand-alone application)
    learns or matches under the registry's lock and posts each matched action to the message
    thread; nothing fired by MIDI runs on the calling thread. Every posted message carries the
    current "alive" flag, and removeAllActions() retires that flag and drops the learned
    callbacks, so nothing queued runs after the actions were withdrawn.

    Every other function runs on the message thread. No action and no learned callback is
    called while the lock is held, so both may call back into the registry. Lock order:
    LoopEngine::lock, then this lock; the registry never takes an engine lock.

    Bindings are independent of registration: a binding may name an id that is not registered,
    and removing an action keeps its bindings.
*/
class ControlRegistry
{
public:
    //==============================================================================
    ControlRegistry();
    ~ControlRegistry();

    //==============================================================================
    /** Registers (or replaces) a Trigger action. An empty id is ignored. Message thread. */
    void addTriggerAction (const juce::String& id, std::function<void()> fn);

    /** Registers (or replaces) a Value action, called with 0 to 1. An empty id is ignored.
        Message thread.
    */
    void addValueAction (const juce::String& id, std::function<void (float)> fn);

    /** Unregisters an id; its bindings stay. Message thread. */
    void removeAction (const juce::String& id);

    /** Unregisters every action, clears both learned callbacks and retires the alive flag, so
        that no action or learned notification already posted will run and no learn made
        before new callbacks are set notifies anyone; later dispatches work normally. Bindings
        and the learn target are kept. Message thread.
    */
    void removeAllActions();

    /** Registered ids, in id order. Message thread. */
    juce::StringArray getActionIds() const;

    //==============================================================================
    /** Learns or fires from one MIDI message. With a learn target set, a note-on with a
        non-zero velocity or a controller becomes that action's MIDI binding (and fires
        nothing); onMidiLearned is then posted to the message thread. Otherwise every matching
        action is posted to the message thread with the message's value; a controller with
        value 0 fires Value actions only, so a momentary button fires its Trigger action once
        per press.

        Audio thread (with LoopEngine::lock held) or the stand-alone MIDI input thread. Host MIDI
        passes empty device texts. Allocates only to post messages and to store a learned binding.
    */
    void handleIncomingMidi (const juce::MidiMessage& message,
                             const juce::String& deviceId,
                             const juce::String& deviceName);

    /** Learns or runs from one key press (letters folded to upper case, modifiers masked to
        shift 1, ctrl 2, alt 4). In learn mode the key becomes the target's binding and
        onKeyLearned is called at once. Otherwise every bound action runs at once on this
        thread (Value actions with 1.0). Returns true when the key was learned or bound to at
        least one id, registered or not; key code 0 returns false. Message thread.
    */
    bool handleKeyPress (int keyCode, int modifiers);

    //==============================================================================
    /** Sets the action id the next MIDI message or key binds to; empty cancels learn mode.
        Message thread.
    */
    void setLearnTarget (const juce::String& id);
    juce::String getLearnTarget() const;

    /** Called on the message thread after a MIDI binding was learned. */
    void setOnMidiLearned (std::function<void (juce::String, MidiTrigger)> callback);

    /** Called on the message thread, at once, after a key binding was learned. */
    void setOnKeyLearned (std::function<void (juce::String, KeyTrigger)> callback);

    //==============================================================================
    /** A copy of the MIDI bindings, taken under the lock. Message thread. */
    MidiBindingMap getMidiBindings() const;
    int getNumMidiBindings() const;

    /** Binds an id to a MIDI trigger (an empty id is ignored). Message thread. */
    void setMidiBinding (const juce::String& id, const MidiTrigger& trigger);
    void removeMidiBinding (const juce::String& id);
    void clearMidiBindings();

    /** Replaces the MIDI bindings from their JSON object form (anything else empties them). */
    void setMidiBindingsFromVar (const juce::var& json);

    /** The key bindings themselves, for reading and editing with the map functions. Only the
        message thread ever touches them, so no lock is needed; never use this on another thread.
    */
    KeyBindingMap& getKeyBindings() noexcept                { return keyBindings; }
    const KeyBindingMap& getKeyBindings() const noexcept    { return keyBindings; }

    /** The registry's lock (re-entrant), for callers that need several of the calls above to
        see one consistent state. Never run an action or a long task while holding it.
    */
    juce::CriticalSection& getLock() const noexcept         { return lock; }

    //==============================================================================
    /** Replaces the MIDI bindings from the JSON text stored under key. Empty text changes
        nothing; text that does not parse leaves the bindings as they are; JSON that is not an
        object empties them. Message thread.
    */
    void loadMidiBindings (juce::PropertiesFile& settings, const juce::String& key);

    /** Stores the MIDI bindings as one-line JSON under key and writes the settings file at
        once. The text is made under the lock; the file is written after releasing it, so
        MIDI handling never waits for the disk. Message thread.
    */
    void saveMidiBindings (juce::PropertiesFile& settings, const juce::String& key);

    /** As loadMidiBindings, for the key bindings. */
    void loadKeyBindings (juce::PropertiesFile& settings, const juce::String& key);

    /** As saveMidiBindings, for the key bindings. */
    void saveKeyBindings (juce::PropertiesFile& settings, const juce::String& key);

private:
    //==============================================================================
    /** Posts one action to the message thread. A controller with value 0 is passed with
        firesTriggers false and then reaches Value actions only.
    */
    void dispatchAsync (const juce::String& id, float value, bool firesTriggers);

    static void storeAndWrite (juce::PropertiesFile& settings, const juce::String& key, const juce::String& text);

    //==============================================================================
    mutable juce::CriticalSection lock;
    std::map<juce::String, ControlAction> actions;
    std::shared_ptr<bool> alive;
    MidiBindingMap midiBindings;
    KeyBindingMap keyBindings;
    juce::String learnTarget;
    std::function<void (juce::String, MidiTrigger)> onMidiLearned;
    std::function<void (juce::String, KeyTrigger)> onKeyLearned;

    JUCE_DECLARE_NON_COPYABLE (ControlRegistry)
    JUCE_DECLARE_NON_MOVEABLE (ControlRegistry)
};
