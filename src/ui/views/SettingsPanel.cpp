/*
 * Builds the settings sheet and lays it out. The constructor makes the scroll pages (the Audio
 * page only when asked for) and runs each page's set-up. It then wires the feedback and Close
 * callbacks, adds the tabs and sizes the sheet, which triggers the first layout. The destructor
 * first empties the tab component, then takes back from its own pages only those lent controls
 * that are still children of a page's content. resized() stacks an optional title band, the tabs,
 * and a bottom strip with Close aligned to the right.
 */
#include "ui/views/SettingsPanel.h"

#include "project/LoopLibrary.h"
#include "services/FolderCreation.h"
#include "ui/style/JuceCompat.h"

namespace
{
    // Fills the sheet and every tab, so the pages and the strip below the tabs share one
    // background.
    const juce::Colour kSheetColour { 0xff181a20 };
    const juce::Colour kTextColour { 0xfff2f6f8 };
    constexpr int kTabBarDepth = 32;
    // Heights and widths in pixels; resized() clamps each of them to the space actually available.
    constexpr int kTitleBand = 52;
    constexpr int kBottomStrip = 56;
    constexpr int kCloseWidth = 110;
}

//==============================================================================
juce::Array<juce::Component*> SettingsPanel::LentControls::getAll() const
{
    juce::Array<juce::Component*> all;

    // A SafePointer yields null when it was never set or its control has been deleted, so those
    // entries are skipped. With only driverBox and fpsToggle set, the result holds those two, in
    // member order.
    for (const auto* pointer : { &driverLabel, &driverBox, &bufferLabel, &bufferBox, &outputLabel, &outputBox,
                                 &inputLabel, &inputBox, &tracksPerRowLabel, &tracksPerRowSlider, &rowHeightLabel,
                                 &rowHeightSlider, &devLogButton, &syncRecordToggle, &usageStatsToggle, &fpsToggle,
                                 &statusLabel, &latencyLabel, &calibrateButton, &calibrateHintLabel, &controlsButton })
        if (auto* component = pointer->getComponent())
            all.add (component);

    return all;
}

//==============================================================================
SettingsPanel::SettingsPanel (const LentControls& lentControls, bool shouldShowAudioTab)
    : lent (lentControls),
      showAudioTab (shouldShowAudioTab)
{
    // The default can be replaced at any time after construction, because openLibraryFolder()
    // reads it when it is called.
    revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };

    // The arguments are content heights; a page shorter than its content scrolls.
    layoutPage = std::make_unique<ScrollPage> (120);
    loopsPage = std::make_unique<ScrollPage> (220);
    controlsPage = std::make_unique<ScrollPage> (249);

    // Left null otherwise, so addTabs() and the destructor both check for it.
    if (showAudioTab)
        audioPage = std::make_unique<ScrollPage> (340);

    // Every page object exists before set-up runs, and set-up finishes before addTabs() hands the
    // pages to the tab component.
    setUpAudioPage();
    setUpLayoutPage();
    setUpLoopsPage();
    setUpControlsPage();
    setUpAboutPage();

    feedbackPanel.onSend = [this] (const juce::String& message, const juce::String& email, bool wantsReply)
    {
        // Checked at send time, so the owner may assign onSendFeedback after the sheet is built.
        if (onSendFeedback != nullptr)
            onSendFeedback (message, email, wantsReply);
    };

    addTabs();

    closeSheetButton.onClick = [this]
    {
        // A copy, so that an owner that deletes the sheet at once does not delete the running
        // function with it.
        if (auto callback = onClose)
            callback();
    };
    addAndMakeVisible (closeSheetButton);

    titleLabel.setText ("Settings", juce::dontSendNotification);
    titleLabel.setFont (JuceCompat::makeFont (22.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, kTextColour);
    // Added hidden; titleVisible starts false until setTitleVisible(true).
    addChildComponent (titleLabel);

    setSize (520, 600);
}

SettingsPanel::~SettingsPanel()
{
    // The pages are removed from the tab component while they are still alive. tabs is declared
    // first, so it is destroyed last.
    tabs.clearTabs();

    // The controls go back to their owner without a parent, ready for the next sheet. One that
    // a newer sheet has adopted meanwhile is that sheet's now and stays where it is.
    for (auto* page : { audioPage.get(), layoutPage.get(), controlsPage.get() })
        if (page != nullptr)
            for (auto* control : lent.getAll())
                if (control->getParentComponent() == &page->getContent())
                    page->getContent().removeChildComponent (control);
}

//==============================================================================
void SettingsPanel::addTabs()
{
    tabs.setOutline (0);
    tabs.setColour (juce::TabbedComponent::backgroundColourId, kSheetColour);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x22ffffff));
    tabs.setTabBarDepth (kTabBarDepth);

    // When the Audio page is present it takes index 0 and shifts every later tab by one. Passing
    // false keeps ownership of the pages with the sheet.
    if (audioPage != nullptr)
        tabs.addTab ("Audio", kSheetColour, audioPage.get(), false);

    tabs.addTab ("Layout", kSheetColour, layoutPage.get(), false);
    tabs.addTab ("Loops", kSheetColour, loopsPage.get(), false);
    tabs.addTab ("Controls", kSheetColour, controlsPage.get(), false);
    tabs.addTab ("Feedback", kSheetColour, &feedbackPanel, false);
    tabs.addTab ("About", kSheetColour, &aboutPage, false);
    addAndMakeVisible (tabs);
}

void SettingsPanel::setTitleVisible (bool shouldBeVisible)
{
    // Skips a relayout when nothing changes.
    if (titleVisible == shouldBeVisible)
        return;

    titleVisible = shouldBeVisible;
    titleLabel.setVisible (titleVisible);
    // Re-lays out so the tabs move below the band or back up to the top.
    resized();
}

void SettingsPanel::setFeedbackResult (FeedbackPanel::State state, const juce::String& text)
{
    feedbackPanel.setResult (state, text);
}

void SettingsPanel::showLicences (bool shouldShowLicences)
{
    aboutPanel.setVisible (! shouldShowLicences);
    licencesView.setVisible (shouldShowLicences);
    backToAboutButton.setVisible (shouldShowLicences);
}

void SettingsPanel::openUrl (const juce::String& url)
{
    if (onOpenUrl != nullptr)
        onOpenUrl (url);
    else
        juce::URL (url).launchInDefaultBrowser();
}

void SettingsPanel::openLibraryFolder()
{
    // An empty path is copied as-is by copyLibraryPath(), which has no such check.
    const auto folder = getLoopLibraryFolder();

    // No user folder at all: there is nothing to show.
    if (folder.getFullPathName().isEmpty())
        return;

    // Revealed even when it cannot be created: the browser then shows the nearest parent.
    createFolder (folder);

    if (revealFolder != nullptr)
        revealFolder (folder);
}

void SettingsPanel::copyLibraryPath()
{
    juce::SystemClipboard::copyTextToClipboard (getLoopLibraryFolder().getFullPathName());
}

//==============================================================================
void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (kSheetColour);
}

void SettingsPanel::resized()
{
    const auto width = getWidth();
    auto height = getHeight();
    auto top = 0;

    if (titleVisible)
    {
        // Worked example for 520 x 600 with the title shown: top 52, title (20, 10, 480, 32),
        // height 548. strip is 56, inner 484 and closeWidth 110, so Close sits at (392, 554, 110,
        // 36) with its right edge 18 px from the edge. The tabs get (0, 52, 520, 492).
        top = juce::jmin (height, kTitleBand);
        titleLabel.setBounds (20, 10, juce::jmax (0, width - 40), juce::jmax (0, top - 20));
        height -= top;
    }

    // The jmin and jmax clamps keep sizes from going negative. At height 30 with no title, strip
    // is 30, Close is 10 high and the tabs are 0 high.
    const auto strip = juce::jmin (height, kBottomStrip);
    const auto inner = juce::jmax (0, width - 36);
    const auto closeWidth = juce::jmin (inner, kCloseWidth);
    closeSheetButton.setBounds (inner - closeWidth + 18, top + height - strip + 10,
                                closeWidth, juce::jmax (0, strip - 20));

    tabs.setBounds (0, top, width, height - strip);
}
