#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The read-only viewer of the open-source licences: a title above a scrolling text of every
    included component's licence, in a monospaced font. Nothing in it can be edited, and it
    shows no caret and no pop-up menu.

    Message thread only.
*/
class LicencesComponent final : public juce::Component
{
public:
    LicencesComponent();
    ~LicencesComponent() override;

    /** The text shown: an introduction, then for each component a rule of "=", its name, a rule
        of "-" and its licence (the licence's name, an empty line and its terms, each paragraph
        on one line for the viewer to wrap), components separated by an empty line, and a
        closing rule of "=" with no line break after it.
    */
    static juce::String getLicenceText();

    /** The names of the included open-source components, in the text's order. */
    static juce::StringArray getIncludedComponentNames();

    juce::Label& getTitleLabel() noexcept           { return titleLabel; }
    juce::TextEditor& getLicenceEditor() noexcept   { return licenceEditor; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label titleLabel;
    juce::TextEditor licenceEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LicencesComponent)
};
