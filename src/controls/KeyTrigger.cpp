/*
 * Converts a key binding to and from its JSON object form. fromVar reads back anything toVar
 * wrote, and falls back to zeros when the value is not an object.
 */
#include "controls/KeyTrigger.h"
#include "controls/BindingJson.h"

juce::var KeyTrigger::toVar() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("keyCode", keyCode);
    object->setProperty ("modifiers", modifiers);
    return juce::var (object.release());
}

KeyTrigger KeyTrigger::fromVar (const juce::var& value)
{
    const auto* object = value.getDynamicObject();

    if (object == nullptr)
        return {};

    return { BindingJson::readInt (object->getProperty ("keyCode")),
             BindingJson::readInt (object->getProperty ("modifiers")) };
}
