/*
 * Keeps named actions and the MIDI and key bindings that fire them, all behind one lock, and runs
 * MIDI learn and key learn through a single shared learn target. Incoming MIDI is matched under
 * the lock. Each matching action is copied and posted to the message thread, where it runs only if
 * the alive flag it captured is still true. removeAllActions replaces that flag, so nothing posted
 * before it runs afterwards. Key presses run their actions directly on the calling thread, and
 * callbacks and actions are copied out so they run or are destroyed after the lock is released.
 */
#include "controls/ControlRegistry.h"
#include "controls/BindingJson.h"

//==============================================================================
ControlRegistry::ControlRegistry()
    : alive (std::make_shared<bool> (true))
{
}

ControlRegistry::~ControlRegistry() = default;

//==============================================================================
void ControlRegistry::addTriggerAction (const juce::String& id, std::function<void()> fn)
{
    // An empty id is ignored. Registering an existing id replaces its action, whatever its kind.
    if (id.isEmpty())
        return;

    ControlAction action;
    action.kind = ControlKind::Trigger;
    action.onTrigger = std::move (fn);

    const juce::ScopedLock sl (lock);
    actions[id] = std::move (action);
}

void ControlRegistry::addValueAction (const juce::String& id, std::function<void (float)> fn)
{
    if (id.isEmpty())
        return;

    ControlAction action;
    action.kind = ControlKind::Value;
    action.onValue = std::move (fn);

    const juce::ScopedLock sl (lock);
    actions[id] = std::move (action);
}

void ControlRegistry::removeAction (const juce::String& id)
{
    // The action is destroyed after the lock is released: its captures may be anything.
    ControlAction removed;

    {
        const juce::ScopedLock sl (lock);
        const auto it = actions.find (id);

        if (it == actions.end())
            return;

        // Moved into the outer local, which is destroyed at the end of the function, after the
        // inner block has released the lock.
        removed = std::move (it->second);
        actions.erase (it);
    }
}

void ControlRegistry::removeAllActions()
{
    // Destroyed after the lock is released: their captures may be anything.
    std::map<juce::String, ControlAction> removed;
    std::function<void (juce::String, MidiTrigger)> removedMidiLearned;
    std::function<void (juce::String, KeyTrigger)> removedKeyLearned;

    // Declared after the three locals, so the lock is released before they, holding the old
    // actions and callbacks, are destroyed.
    const juce::ScopedLock sl (lock);
    removed.swap (actions);

    // The learned callbacks belong to the withdrawn generation too. Left in place, a learn
    // between this call and the next setOnMidiLearned would post the old callback under the
    // new flag, and it would run.
    removedMidiLearned.swap (onMidiLearned);
    removedKeyLearned.swap (onKeyLearned);

    *alive = false;
    alive = std::make_shared<bool> (true);
}

juce::StringArray ControlRegistry::getActionIds() const
{
    juce::StringArray ids;
    const juce::ScopedLock sl (lock);

    for (const auto& entry : actions)
        ids.add (entry.first);

    return ids;
}

//==============================================================================
void ControlRegistry::dispatchAsync (const juce::String& id, float value, bool firesTriggers)
{
    ControlAction action;
    std::shared_ptr<bool> flag;

    {
        const juce::ScopedLock sl (lock);
        const auto it = actions.find (id);

        if (it == actions.end())
            return;

        if (it->second.kind == ControlKind::Trigger && ! firesTriggers)
            return;

        // Copied, so a posted call still runs if removeAction drops the id before it arrives; only
        // removeAllActions stops it, through the flag.
        action = it->second;
        flag = alive;
    }

    juce::MessageManager::callAsync ([action = std::move (action), flag = std::move (flag), value]
    {
        if (! *flag)
            return;

        if (action.kind == ControlKind::Trigger)
        {
            if (action.onTrigger)
                action.onTrigger();
        }
        else if (action.onValue)
        {
            action.onValue (value);
        }
    });
}

void ControlRegistry::handleIncomingMidi (const juce::MidiMessage& message,
                                          const juce::String& deviceId,
                                          const juce::String& deviceName)
{
    juce::StringArray matched;
    float value = 1.0f;
    bool firesTriggers = true;

    {
        const juce::ScopedLock sl (lock);

        // While a learn target is set, a message that is neither a note-on with velocity nor a
        // controller skips the learn and is matched against the bindings as usual.
        const auto learnable = MidiBytes::isNoteOnWithVelocity (message) || MidiBytes::isController (message);

        if (learnTarget.isNotEmpty() && learnable)
        {
            const auto trigger = MidiTrigger::fromMessage (message, deviceId, deviceName);
            const auto target = learnTarget;
            midiBindings[target] = trigger;
            // Cleared at once, so a learn binds only the first learnable message. The same target
            // serves handleKeyPress, so whichever arrives first, a key or a MIDI message, takes
            // it.
            learnTarget = {};

            if (! onMidiLearned)
                return;

            // The flag is taken in the same hold as the binding, so a removeAllActions() that
            // follows this learn also silences its notification.
            auto callback = onMidiLearned;
            auto flag = alive;
            // The lock is dropped only around posting the notification, and is taken again until
            // the scope ends.
            const juce::ScopedUnlock su (lock);

            juce::MessageManager::callAsync ([callback = std::move (callback), flag = std::move (flag), target, trigger]
            {
                if (*flag)
                    callback (target, trigger);
            });

            return;
        }

        matched = findMatchingActions (midiBindings, message, deviceId);
        value = MidiTrigger::valueFromMessage (message);

        // A momentary controller button sends its value on press and 0 on release; only the
        // press may fire a Trigger action.
        firesTriggers = ! (MidiBytes::isController (message) && MidiBytes::byteAt (message, 2) == 0);
    }

    // Dispatched after the lock is released; each dispatchAsync takes it again briefly. The
    // actions run later on the message thread, not during this call, which for host MIDI comes
    // from the audio thread.
    for (const auto& id : matched)
        dispatchAsync (id, value, firesTriggers);
}

bool ControlRegistry::handleKeyPress (int keyCode, int modifiers)
{
    // A zero key code is refused before the learn check, so it can neither be learned nor fire
    // anything.
    if (keyCode == 0)
        return false;

    std::function<void (juce::String, KeyTrigger)> learnedCallback;
    juce::String target;
    const KeyTrigger key { keyCode, modifiers };

    {
        const juce::ScopedLock sl (lock);

        if (learnTarget.isNotEmpty())
        {
            target = learnTarget;
            keyBindings[target] = key;
            learnTarget = {};
            learnedCallback = onKeyLearned;
        }
    }

    if (target.isNotEmpty())
    {
        // Unlike the MIDI learn callback, this one runs at once on the calling thread, after the
        // lock is released, with no alive flag check.
        if (learnedCallback)
            learnedCallback (target, key);

        return true;
    }

    // Only the message thread writes the key bindings, and this is the message thread.
    const auto ids = findActionsForKey (keyBindings, keyCode, modifiers);

    for (const auto& id : ids)
    {
        ControlAction action;

        {
            const juce::ScopedLock sl (lock);
            const auto it = actions.find (id);

            // A binding whose action was removed is skipped, but it still counts toward the true
            // return value.
            if (it == actions.end())
                continue;

            action = it->second;
        }

        // The copy runs outside the lock, so an action may change the registry, and threads that
        // take the lock do not wait while it runs.
        if (action.kind == ControlKind::Trigger)
        {
            if (action.onTrigger)
                action.onTrigger();
        }
        else if (action.onValue)
        {
            // A key press carries no value, so value actions receive 1.
            action.onValue (1.0f);
        }
    }

    return ! ids.isEmpty();
}

//==============================================================================
void ControlRegistry::setLearnTarget (const juce::String& id)
{
    const juce::ScopedLock sl (lock);
    learnTarget = id;
}

juce::String ControlRegistry::getLearnTarget() const
{
    const juce::ScopedLock sl (lock);
    return learnTarget;
}

void ControlRegistry::setOnMidiLearned (std::function<void (juce::String, MidiTrigger)> callback)
{
    const juce::ScopedLock sl (lock);
    onMidiLearned = std::move (callback);
}

void ControlRegistry::setOnKeyLearned (std::function<void (juce::String, KeyTrigger)> callback)
{
    const juce::ScopedLock sl (lock);
    onKeyLearned = std::move (callback);
}

//==============================================================================
MidiBindingMap ControlRegistry::getMidiBindings() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy taken under the lock, so the caller can walk it while the audio thread keeps
    // matching.
    return midiBindings;
}

int ControlRegistry::getNumMidiBindings() const
{
    const juce::ScopedLock sl (lock);
    return (int) midiBindings.size();
}

void ControlRegistry::setMidiBinding (const juce::String& id, const MidiTrigger& trigger)
{
    const juce::ScopedLock sl (lock);
    ::setMidiBinding (midiBindings, id, trigger);
}

void ControlRegistry::removeMidiBinding (const juce::String& id)
{
    const juce::ScopedLock sl (lock);
    eraseMidiBinding (midiBindings, id);
}

void ControlRegistry::clearMidiBindings()
{
    const juce::ScopedLock sl (lock);
    clearMidiBindingMap (midiBindings);
}

void ControlRegistry::setMidiBindingsFromVar (const juce::var& json)
{
    // Built outside the lock, so the audio thread waits only for the swap.
    MidiBindingMap replacement;
    midiBindingsFromVar (replacement, json);

    const juce::ScopedLock sl (lock);
    midiBindings.swap (replacement);
}

//==============================================================================
void ControlRegistry::loadMidiBindings (juce::PropertiesFile& settings, const juce::String& key)
{
    const auto text = settings.getValue (key);

    // An absent or empty setting, or text that does not parse, keeps the current bindings. Parsed
    // JSON that is not an object replaces them with none.
    if (text.isEmpty())
        return;

    MidiBindingMap loaded;

    if (! midiBindingsFromJson (loaded, text))
        return;

    const juce::ScopedLock sl (lock);
    midiBindings.swap (loaded);
}

void ControlRegistry::saveMidiBindings (juce::PropertiesFile& settings, const juce::String& key)
{
    juce::String text;

    {
        const juce::ScopedLock sl (lock);
        // Only the text is built under the lock; the file is written after the lock is released.
        text = midiBindingsToJson (midiBindings);
    }

    storeAndWrite (settings, key, text);
}

void ControlRegistry::loadKeyBindings (juce::PropertiesFile& settings, const juce::String& key)
{
    const auto text = settings.getValue (key);

    if (text.isEmpty())
        return;

    KeyBindingMap loaded;

    if (! keyBindingsFromJson (loaded, text))
        return;

    const juce::ScopedLock sl (lock);
    keyBindings.swap (loaded);
}

void ControlRegistry::saveKeyBindings (juce::PropertiesFile& settings, const juce::String& key)
{
    juce::String text;

    {
        const juce::ScopedLock sl (lock);
        text = keyBindingsToJson (keyBindings);
    }

    storeAndWrite (settings, key, text);
}

void ControlRegistry::storeAndWrite (juce::PropertiesFile& settings, const juce::String& key, const juce::String& text)
{
    settings.setValue (key, text);
    // saveIfNeeded writes the file now, and only if a value has changed since the last save.
    settings.saveIfNeeded();
}
