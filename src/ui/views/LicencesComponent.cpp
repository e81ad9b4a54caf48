/*
 * Builds and shows the licence viewer's text from a fixed table of embedded licences.
 * getLicenceText walks the table in order, framing each component's name between rules and passing
 * its licence through joinParagraphLines so that each paragraph becomes one line. The constructor
 * sets that text once into a read-only editor. getIncludedComponentNames reads the same table, so
 * both give the components in the same order, and resized places the title above the editor within
 * a 16 px margin.
 */
#include "ui/views/LicencesComponent.h"

#include "ui/style/JuceCompat.h"

#include <LicenceData.h>

namespace
{
    struct IncludedComponent
    {
        const char* name;
        const char* licenceText;    // as the component publishes it: the licence's name, an empty line, its terms
        // The number of bytes of licenceText that getLicenceText reads.
        int licenceTextSize;
    };

    /** The text with the lines of each paragraph joined, so that the viewer wraps it to its
        own width instead of breaking the published 80-column lines a second time. Paragraphs
        stay apart by one empty line; the words are unchanged.
    */
    juce::String joinParagraphLines (const juce::String& text)
    {
        // paragraph collects the trimmed lines of the paragraph being read; paragraphs collects
        // each finished paragraph as a single line.
        juce::StringArray paragraphs, paragraph;

        // trimEnd drops trailing blank lines first. For example "A\n  B\n\n\nC" gives the
        // paragraphs "A B" and "C", returned as "A B\n\nC".
        for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
        {
            if (line.trim().isNotEmpty())
            {
                paragraph.add (line.trim());
                continue;
            }

            // An empty line ends the current paragraph; a run of empty lines, or one before any
            // text, adds nothing because paragraph is already empty.
            if (! paragraph.isEmpty())
                paragraphs.add (paragraph.joinIntoString (" "));

            paragraph.clear();
        }

        // The last paragraph has no empty line after it, so it is closed here.
        if (! paragraph.isEmpty())
            paragraphs.add (paragraph.joinIntoString (" "));

        return paragraphs.joinIntoString ("\n\n");
    }

    // The components, in the order that both the text and getIncludedComponentNames give them.
    const IncludedComponent kIncludedComponents[] {
        { "melatonin_blur", LicenceData::melatonin_blur_txt, LicenceData::melatonin_blur_txtSize },
    };
}

//==============================================================================
LicencesComponent::LicencesComponent()
{
    titleLabel.setText ("Open-source licences", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff2f6f8));
    titleLabel.setFont (JuceCompat::makeFont (18.0f, juce::Font::bold));

    // Word wrap is on, so the joined paragraphs wrap to the editor's width.
    licenceEditor.setMultiLine (true, true);
    licenceEditor.setReadOnly (true);
    licenceEditor.setCaretVisible (false);
    licenceEditor.setScrollbarsShown (true);
    licenceEditor.setPopupMenuEnabled (false);
    licenceEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff10151d));
    licenceEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xff9aa6b8));
    licenceEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x22ffffff));
    licenceEditor.setFont (JuceCompat::makeMonospacedFont (12.5f));
    // Set once here, without sending a change notification.
    licenceEditor.setText (getLicenceText(), false);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (licenceEditor);
}

LicencesComponent::~LicencesComponent() = default;

juce::StringArray LicencesComponent::getIncludedComponentNames()
{
    juce::StringArray names;

    for (const auto& component : kIncludedComponents)
        names.add (component.name);

    return names;
}

juce::String LicencesComponent::getLicenceText()
{
    const auto heavyRule = juce::String::repeatedString ("=", 64);
    const auto lightRule = juce::String::repeatedString ("-", 64);

    juce::StringArray lines { "The open-source components below are included under their own licences.", "" };

    for (const auto& component : kIncludedComponents)
    {
        // Every component but the first gets an empty line before it, which separates it from the
        // previous licence.
        if (&component != std::begin (kIncludedComponents))
            lines.add ({});

        lines.add (heavyRule);
        lines.add (component.name);
        lines.add (lightRule);
        // fromUTF8 reads exactly licenceTextSize bytes of the embedded data.
        lines.add (joinParagraphLines (juce::String::fromUTF8 (component.licenceText, component.licenceTextSize)));
    }

    lines.add (heavyRule);
    // Joined with single line breaks, so the closing rule has none after it.
    return lines.joinIntoString ("\n");
}

//==============================================================================
void LicencesComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d1016));
}

void LicencesComponent::resized()
{
    // reduced() floors the sizes at 0, and removeFromTop takes at most what is left.
    auto area = getLocalBounds().reduced (16);

    // A 26 px title, an 8 px gap, and the editor takes the rest; a 400 px high component gives the
    // editor 400 - 32 - 26 - 8 = 334 px.
    titleLabel.setBounds (area.removeFromTop (26));
    area.removeFromTop (8);
    licenceEditor.setBounds (area);
}
