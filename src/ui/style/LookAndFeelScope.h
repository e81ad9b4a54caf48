#pragma once

#include "ui/style/WhirlyLookAndFeel.h"

//==============================================================================
/** Holds the process's one WhirlyLookAndFeel and installs it as JUCE's default look-and-feel
    for as long as it exists; the destructor sets the default back to none before the
    look-and-feel is destroyed.

    Every editor holds one through a juce::SharedResourcePointer<LookAndFeelScope>, declared as
    its first member so that it outlives every component of the editor: the first editor
    creates it, later editors share it, and the last one to close destroys it. It is meant to
    be nested in the editor class once that exists; it depends on nothing but the
    look-and-feel, so nesting it is a move of these lines.

    Message thread only (juce::SharedResourcePointer guards creation and release).
*/
struct LookAndFeelScope
{
    LookAndFeelScope()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    ~LookAndFeelScope()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    WhirlyLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (LookAndFeelScope)
};
