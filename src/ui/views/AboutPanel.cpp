/*
 * The constructor sets the texts and fonts and routes each button to one of the two public
 * callbacks. resized stacks the rows from top to bottom inside a 28 px inset. paintContent places
 * its separator from the notice label's position, so it relies on the layout done by resized.
 */
#include "ui/views/AboutPanel.h"

#include "services/Version.h"
#include "ui/style/JuceCompat.h"
#include "ui/views/LicencesComponent.h"
#include "ui/views/StackLayout.h"

namespace
{
    const juce::Colour kTextColour { 0xfff2f6f8 };
    const juce::Colour kInfoColour { 0xff9aa6b8 };
    constexpr int kLinkWidth = 110;
    constexpr int kLinkGap = 10;
}

//==============================================================================
AboutPanel::AboutPanel()
{
    titleLabel.setText ("Whirligander", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, kTextColour);
    titleLabel.setFont (JuceCompat::makeFont (24.0f, juce::Font::bold));

    infoLabel.setText (juce::String ("Version ") + kAppVersion + "\n"
                           + "Designed and built by the Whirligander team\n"
                           + "Published by Whirligander",
                       juce::dontSendNotification);
    infoLabel.setColour (juce::Label::textColourId, kInfoColour);
    infoLabel.setFont (JuceCompat::makeFont (14.0f));
    infoLabel.setJustificationType (juce::Justification::topLeft);

    // The notice lists the names reported by LicencesComponent, joined with commas.
    noticeLabel.setText ("Includes open-source components (" + LicencesComponent::getIncludedComponentNames().joinIntoString (", ") + ").",
                         juce::dontSendNotification);
    noticeLabel.setColour (juce::Label::textColourId, kInfoColour);
    noticeLabel.setFont (JuceCompat::makeFont (13.5f));
    noticeLabel.setJustificationType (juce::Justification::topLeft);

    // The callback is looked up at click time, so it may be assigned after construction.
    licencesButton.onClick = [this]
    {
        if (onShowLicences != nullptr)
            onShowLicences();
    };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (infoLabel);
    addLinkButton (websiteButton, kWebsiteUrl);
    addLinkButton (licenceButton, kLicenceUrl);
    addLinkButton (privacyButton, kPrivacyUrl);
    addAndMakeVisible (noticeLabel);
    addAndMakeVisible (licencesButton);
}

AboutPanel::~AboutPanel() = default;

void AboutPanel::addLinkButton (juce::TextButton& button, const char* url)
{
    // The address is captured by value as a juce::String, so the click does not rely on the
    // pointer passed in.
    button.onClick = [this, address = juce::String (url)]
    {
        if (onOpenUrl != nullptr)
            onOpenUrl (address);
    };

    addAndMakeVisible (button);
}

//==============================================================================
void AboutPanel::resized()
{
    // The stack ends at H - 50, which keeps the rows 22 px above the card's bottom edge at H - 28.
    StackLayout stack ({ 28, 28, getWidth() - 56, getHeight() - 78 });

    titleLabel.setBounds (stack.takeTop (30));
    stack.skipTop (4);
    infoLabel.setBounds (stack.takeTop (62));
    stack.skipTop (12);

    auto links = stack.takeTop (34);

    // Three 110 px buttons with 10 px gaps take 340 px. On a narrower row, removeFromLeft gives
    // the later buttons only what remains, down to nothing.
    for (auto* button : { &websiteButton, &licenceButton, &privacyButton })
    {
        button->setBounds (links.removeFromLeft (kLinkWidth));
        links.removeFromLeft (kLinkGap);
    }

    stack.skipTop (20);
    noticeLabel.setBounds (stack.takeTop (40));
    stack.skipTop (8);
    licencesButton.setBounds (stack.takeTop (34, 200));
}

void AboutPanel::paintContent (juce::Graphics& g)
{
    // The separator sits 10 px above the notice label, in the middle of the 20 px gap skipped
    // before it, and spans the same 28 px inset as the rows.
    g.setColour (juce::Colour (0x22ffffff));
    g.fillRect (28, noticeLabel.getY() - 10, juce::jmax (0, getWidth() - 56), 1);
}
