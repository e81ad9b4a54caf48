#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/style/WhirlyPanel.h"

#include <functional>

//==============================================================================
/** The "About" tab of the settings sheet, drawn as a card: the product's name, its version
    and credits, links to the web site, the licence and the privacy page, and the notice of
    the open-source components with a button that opens their licences.

    The panel opens nothing itself: the links go to onOpenUrl and the licences button to
    onShowLicences; while a callback is empty its buttons do nothing.

    Message thread only.
*/
class AboutPanel final : public WhirlyPanel
{
public:
    AboutPanel();
    ~AboutPanel() override;

    /** Receives the address of the link clicked (kWebsiteUrl, kLicenceUrl or kPrivacyUrl). */
    std::function<void (const juce::String& url)> onOpenUrl;

    /** Called by "Open-source licences". */
    std::function<void()> onShowLicences;

    //==============================================================================
    juce::Label& getTitleLabel() noexcept               { return titleLabel; }
    juce::Label& getInfoLabel() noexcept                { return infoLabel; }
    juce::TextButton& getWebsiteButton() noexcept       { return websiteButton; }
    juce::TextButton& getLicenceButton() noexcept       { return licenceButton; }
    juce::TextButton& getPrivacyButton() noexcept       { return privacyButton; }
    juce::Label& getNoticeLabel() noexcept              { return noticeLabel; }
    juce::TextButton& getLicencesButton() noexcept      { return licencesButton; }

    //==============================================================================
    void resized() override;

protected:
    /** A thin separator above the notice. */
    void paintContent (juce::Graphics& g) override;

private:
    void addLinkButton (juce::TextButton& button, const char* url);

    juce::Label titleLabel;
    juce::Label infoLabel;
    juce::TextButton websiteButton { "Website" };
    juce::TextButton licenceButton { "Licence" };
    juce::TextButton privacyButton { "Privacy" };
    juce::Label noticeLabel;
    juce::TextButton licencesButton { "Open-source licences" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};
