/*
 * Builds the settings sheet's pages. Each setUp method adds its controls to a page and installs an
 * onResized callback that lays them out from the top down. Most controls are lent to the panel
 * through Pointer holders that may be empty: adopt skips the empty ones and place leaves their
 * slot unfilled, so the other rows keep their positions. ScrollPage puts fixed-height content in a
 * vertically scrolling viewport and calls onResized only after resizing that content; LambdaPage
 * just forwards resized. The about page switches between an about panel and a licences view that
 * has a back button.
 */
#include "ui/views/SettingsPanel.h"

#include "project/LoopLibrary.h"
#include "ui/style/JuceCompat.h"
#include "ui/views/StackLayout.h"

// The pages of the settings sheet: what each holds and how it lays it out. Every page lays out
// its content inside 18 px margins, top down; each element and each gap takes at most what is
// left of the height.

namespace
{
    using Pointer = SettingsPanel::LentControls::Pointer;

    const juce::Colour kTextColour { 0xfff2f6f8 };
    constexpr int kPageMargin = 18;
    constexpr int kRowHeight = 34;
    constexpr int kRowLabelWidth = 94;
    constexpr int kRowLabelGap = 10;

    void place (const Pointer& control, juce::Rectangle<int> bounds)
    {
        // An empty Pointer is skipped, but the caller has already taken its bounds from the stack,
        // so the rows below do not move up.
        if (control != nullptr)
            control->setBounds (bounds);
    }

    /** A label at the row's left, at most 94 px wide, and its control after a 10 px gap. */
    void placeLabelledRow (const Pointer& label, const Pointer& control, juce::Rectangle<int> row)
    {
        // removeFromLeft never takes more than the row holds, so a row narrower than 94 px gives
        // the label all of it and leaves the control with no width.
        place (label, row.removeFromLeft (kRowLabelWidth));
        row.removeFromLeft (kRowLabelGap);
        place (control, row);
    }

    /** The area a page lays out in: its content inside the margins. */
    StackLayout pageStack (SettingsPanel::ScrollPage& page)
    {
        // Lays out within the scroll content rather than the page, so positions scroll with it.
        // For example, 400 px of content width gives a 364 px wide area at (18, 18).
        const auto& content = page.getContent();
        return StackLayout ({ kPageMargin, kPageMargin, content.getWidth() - 2 * kPageMargin,
                              content.getHeight() - 2 * kPageMargin });
    }

    void adopt (SettingsPanel::ScrollPage& page, std::initializer_list<const Pointer*> controls)
    {
        // Only non-empty controls are added to the page's content and made visible.
        for (const auto* control : controls)
            if (*control != nullptr)
                page.getContent().addAndMakeVisible (control->getComponent());
    }

    void styleLibraryLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::topLeft);
        // A minimum horizontal scale of 1 keeps the text from being squeezed horizontally to fit.
        label.setMinimumHorizontalScale (1.0f);
        label.setColour (juce::Label::textColourId, colour);
    }
}

//==============================================================================
SettingsPanel::ScrollPage::ScrollPage (int height)
    : contentHeight (height)
{
    // The content is a member, so the viewport is told not to delete it; only the vertical scroll
    // bar is offered.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

SettingsPanel::ScrollPage::~ScrollPage() = default;

void SettingsPanel::ScrollPage::resized()
{
    viewport.setBounds (getLocalBounds());

    // Content taller than the viewport gives up the scroll bar's width. For example, 420 px of
    // content in a 300 px high page is as wide as the viewport minus the bar's thickness.
    const auto scrolls = contentHeight > viewport.getHeight();
    content.setSize (viewport.getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0), contentHeight);

    // Runs after the content has its new size, so the page layouts read its final size.
    if (onResized != nullptr)
        onResized();
}

void SettingsPanel::LambdaPage::resized()
{
    if (onResized != nullptr)
        onResized();
}

//==============================================================================
void SettingsPanel::setUpAudioPage()
{
    // Without an audio page nothing is adopted or laid out; the other pages are set up regardless.
    if (audioPage == nullptr)
        return;

    adopt (*audioPage, { &lent.driverLabel, &lent.driverBox, &lent.bufferLabel, &lent.bufferBox,
                         &lent.outputLabel, &lent.outputBox, &lent.inputLabel, &lent.inputBox,
                         &lent.calibrateButton, &lent.calibrateHintLabel, &lent.statusLabel, &lent.latencyLabel });

    audioPage->onResized = [this]
    {
        auto stack = pageStack (*audioPage);
        placeLabelledRow (lent.driverLabel, lent.driverBox, stack.takeTop (kRowHeight));
        stack.skipTop (10);
        placeLabelledRow (lent.bufferLabel, lent.bufferBox, stack.takeTop (kRowHeight, 230));
        stack.skipTop (10);
        placeLabelledRow (lent.outputLabel, lent.outputBox, stack.takeTop (kRowHeight));
        stack.skipTop (10);
        placeLabelledRow (lent.inputLabel, lent.inputBox, stack.takeTop (kRowHeight));
        stack.skipTop (10);
        place (lent.calibrateButton, stack.takeTop (kRowHeight, 180));
        stack.skipTop (6);
        place (lent.calibrateHintLabel, stack.takeTop (26));
        stack.skipTop (10);
        place (lent.statusLabel, stack.takeTop (22));
        place (lent.latencyLabel, stack.takeTop (22));
    };
}

void SettingsPanel::setUpLayoutPage()
{
    adopt (*layoutPage, { &lent.tracksPerRowLabel, &lent.tracksPerRowSlider, &lent.rowHeightLabel, &lent.rowHeightSlider });

    layoutPage->onResized = [this]
    {
        auto stack = pageStack (*layoutPage);
        placeLabelledRow (lent.tracksPerRowLabel, lent.tracksPerRowSlider, stack.takeTop (kRowHeight));
        stack.skipTop (10);
        placeLabelledRow (lent.rowHeightLabel, lent.rowHeightSlider, stack.takeTop (kRowHeight));
    };
}

void SettingsPanel::setUpLoopsPage()
{
    libraryTitleLabel.setText ("Loop library", juce::dontSendNotification);
    libraryTitleLabel.setFont (JuceCompat::makeFont (16.0f, juce::Font::bold));
    libraryTitleLabel.setColour (juce::Label::textColourId, kTextColour);

    styleLibraryLabel (libraryInfoLabel,
                       "Saved loops live in a single shared library folder, used by both the standalone app and the plugin.",
                       juce::Colour (0xffaab2bd));
    // The path label shows the folder's full path as read when the page is set up; nothing here
    // updates it later.
    styleLibraryLabel (libraryPathLabel, getLoopLibraryFolder().getFullPathName(), kTextColour);
    libraryPathLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x22000000));

    openLibraryButton.onClick = [this] { openLibraryFolder(); };
    copyPathButton.onClick = [this] { copyLibraryPath(); };

    auto& content = loopsPage->getContent();

    // These labels and buttons are the panel's own members, not lent ones, so they are added
    // without the null checks.
    for (auto* component : std::initializer_list<juce::Component*> { &libraryTitleLabel, &libraryInfoLabel, &libraryPathLabel,
                                                                     &openLibraryButton, &copyPathButton })
        content.addAndMakeVisible (component);

    loopsPage->onResized = [this]
    {
        auto stack = pageStack (*loopsPage);
        libraryTitleLabel.setBounds (stack.takeTop (24));
        stack.skipTop (6);
        libraryInfoLabel.setBounds (stack.takeTop (48));
        stack.skipTop (10);
        libraryPathLabel.setBounds (stack.takeTop (40));
        stack.skipTop (10);

        auto buttons = stack.takeTop (kRowHeight);
        // The two buttons keep fixed widths on the row, 170 px and 120 px with 10 px between them,
        // however wide the page is.
        openLibraryButton.setBounds (buttons.removeFromLeft (170));
        buttons.removeFromLeft (10);
        copyPathButton.setBounds (buttons.removeFromLeft (120));
    };
}

void SettingsPanel::setUpControlsPage()
{
    adopt (*controlsPage, { &lent.controlsButton, &lent.syncRecordToggle, &lent.usageStatsToggle, &lent.fpsToggle,
                            &lent.devLogButton });

    controlsPage->onResized = [this]
    {
        auto stack = pageStack (*controlsPage);
        place (lent.controlsButton, stack.takeTop (kRowHeight, 220));
        stack.skipTop (12);
        place (lent.syncRecordToggle, stack.takeTop (kRowHeight));
        stack.skipTop (8);
        place (lent.usageStatsToggle, stack.takeTop (kRowHeight));
        stack.skipTop (8);
        place (lent.fpsToggle, stack.takeTop (kRowHeight));
        stack.skipTop (8);
        place (lent.devLogButton, stack.takeTop (kRowHeight, 200));
    };
}

void SettingsPanel::setUpAboutPage()
{
    aboutPanel.onOpenUrl = [this] (const juce::String& url) { openUrl (url); };
    aboutPanel.onShowLicences = [this] { showLicences (true); };
    backToAboutButton.onClick = [this] { showLicences (false); };

    // The licences view and its back button start hidden, while the about panel is shown.
    aboutPage.addAndMakeVisible (aboutPanel);
    aboutPage.addChildComponent (licencesView);
    aboutPage.addChildComponent (backToAboutButton);

    aboutPage.onResized = [this]
    {
        const auto width = aboutPage.getWidth();
        const auto height = aboutPage.getHeight();
        // The top band is 40 px high, or the whole height if the page is smaller. The back button
        // sits in it with 8 px side and 6 px top and bottom insets, at most 150 px wide, and the
        // licences view fills the space below. The about panel covers the full page.
        const auto band = juce::jmin (height, 40);

        aboutPanel.setBounds (0, 0, width, height);
        backToAboutButton.setBounds (8, 6, juce::jmin (juce::jmax (0, width - 16), 150), juce::jmax (0, band - 12));
        licencesView.setBounds (0, band, width, height - band);
    };
}
