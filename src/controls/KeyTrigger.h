#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One key binding: a juce::KeyPress key code and exact modifier flags.

    Letters are stored as their upper-case codes ('A' to 'Z'): every caller folds 'a' to 'z'
    before binding or matching. Modifiers are shift 1, ctrl 2, alt 4. A key code of 0 means
    no key and never matches.
*/
struct KeyTrigger
{
    int keyCode = 0;
    int modifiers = 0;

    /** True when this binding has a key and both the code and the modifiers are equal. */
    bool matches (int code, int mods) const noexcept    { return keyCode != 0 && keyCode == code && modifiers == mods; }

    /** The JSON object {"keyCode", "modifiers"}, in this order. */
    juce::var toVar() const;

    /** Reads the form written by toVar(); a value that is not an object gives {0, 0}, a missing
        member gives 0.
    */
    static KeyTrigger fromVar (const juce::var& value);

    bool operator== (const KeyTrigger& other) const noexcept  { return keyCode == other.keyCode && modifiers == other.modifiers; }
    bool operator!= (const KeyTrigger& other) const noexcept  { return ! operator== (other); }
};
