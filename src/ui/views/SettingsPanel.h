#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/views/AboutPanel.h"
#include "ui/views/FeedbackPanel.h"
#include "ui/views/LicencesComponent.h"

#include <functional>
#include <memory>

//==============================================================================
/** The content of the "Settings" window: a tabbed sheet with the pages "Audio" (only when
    asked for), "Layout", "Loops", "Controls", "Feedback" and "About", and a "Close" button.

    Most controls on the pages are lent by the main window, which builds, wires and owns them
    (see LentControls); the sheet only places them on its pages while it exists and gives them
    back, without a parent, when it is destroyed. It never changes their settings, texts or
    callbacks, only their parent, visibility and bounds. The sheet builds the page frames, the
    loop-library page, the feedback panel, and the about panel with its licence viewer itself.

    Every opening of the window builds a fresh sheet (520 x 600, first tab selected).

    Message thread only.
*/
class SettingsPanel final : public juce::Component
{
public:
    //==============================================================================
    /** The main window's controls shown on the pages, each on one page:
        Audio: the driver, buffer, output and input selectors with their labels, the calibrate
        button and its hint, the status and latency labels;
        Layout: the tracks-per-row and row-height sliders with their labels;
        Controls: the controls button, the sync-record, usage-statistics and frame-rate
        toggles, and the Dev Log button.

        Fill it with the addresses of the owner's members (a null entry is left out). The
        controls must not have a parent when a sheet is made; a sheet holds them only through
        safe pointers, so a control deleted before the sheet is simply missing from it.
    */
    struct LentControls
    {
        using Pointer = juce::Component::SafePointer<juce::Component>;

        Pointer driverLabel, driverBox, bufferLabel, bufferBox, outputLabel, outputBox, inputLabel, inputBox;
        Pointer tracksPerRowLabel, tracksPerRowSlider, rowHeightLabel, rowHeightSlider;
        Pointer devLogButton, syncRecordToggle, usageStatsToggle, fpsToggle;
        Pointer statusLabel, latencyLabel, calibrateButton, calibrateHintLabel, controlsButton;

        /** Every control given, in the order of the members above. */
        juce::Array<juce::Component*> getAll() const;
    };

    //==============================================================================
    /** A page whose content may be taller than the page: the content scrolls vertically in a
        viewport and loses the scroll bar's width when it does.
    */
    class ScrollPage final : public juce::Component
    {
    public:
        explicit ScrollPage (int contentHeight);
        ~ScrollPage() override;

        /** Lays out the content; called after every resize of the page. */
        std::function<void()> onResized;

        juce::Component& getContent() noexcept      { return content; }
        juce::Viewport& getViewport() noexcept      { return viewport; }
        int getContentHeight() const noexcept       { return contentHeight; }

        void resized() override;

    private:
        const int contentHeight;
        juce::Component content;
        juce::Viewport viewport;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollPage)
    };

    /** A page that lays out its children through a function. */
    class LambdaPage final : public juce::Component
    {
    public:
        std::function<void()> onResized;

        void resized() override;
    };

    //==============================================================================
    /** Places the lent controls on the pages and builds the rest; without showAudioTab there is
        no "Audio" page and its controls stay where they are.
    */
    SettingsPanel (const LentControls& lentControls, bool showAudioTab);

    /** Removes the tabs and gives every lent control still on a page back without a parent. */
    ~SettingsPanel() override;

    //==============================================================================
    /** Called by "Close"; the owner closes the window (which deletes the sheet). */
    std::function<void()> onClose;

    /** Opens a web address for the about panel's links; while empty the sheet opens it in the
        default browser itself.
    */
    std::function<void (const juce::String& url)> onOpenUrl;

    /** Receives what the feedback panel sends: (message, email, wantsReply). */
    std::function<void (const juce::String& message, const juce::String& email, bool wantsReply)> onSendFeedback;

    /** Reveals a folder in the file browser, for "Open in file browser"; juce::File::revealToUser
        unless replaced (tests replace it).
    */
    std::function<void (const juce::File& folder)> revealFolder;

    //==============================================================================
    /** Shows or hides the "Settings" title band above the tabs. */
    void setTitleVisible (bool shouldBeVisible);

    /** Shows a feedback state in the feedback panel (see FeedbackPanel::setResult). */
    void setFeedbackResult (FeedbackPanel::State state, const juce::String& text);

    /** Shows the licence viewer with "Back to About" in place of the about panel, or back. */
    void showLicences (bool shouldShowLicences);

    //==============================================================================
    juce::TabbedComponent& getTabs() noexcept               { return tabs; }
    ScrollPage* getAudioPage() noexcept                     { return audioPage.get(); }
    ScrollPage& getLayoutPage() noexcept                    { return *layoutPage; }
    ScrollPage& getLoopsPage() noexcept                     { return *loopsPage; }
    ScrollPage& getControlsPage() noexcept                  { return *controlsPage; }
    FeedbackPanel& getFeedbackPanel() noexcept              { return feedbackPanel; }
    LambdaPage& getAboutPage() noexcept                     { return aboutPage; }
    AboutPanel& getAboutPanel() noexcept                    { return aboutPanel; }
    LicencesComponent& getLicencesView() noexcept           { return licencesView; }
    juce::TextButton& getBackToAboutButton() noexcept       { return backToAboutButton; }
    juce::TextButton& getCloseButton() noexcept             { return closeSheetButton; }
    juce::Label& getLibraryTitleLabel() noexcept            { return libraryTitleLabel; }
    juce::Label& getLibraryInfoLabel() noexcept             { return libraryInfoLabel; }
    juce::Label& getLibraryPathLabel() noexcept             { return libraryPathLabel; }
    juce::TextButton& getOpenLibraryButton() noexcept       { return openLibraryButton; }
    juce::TextButton& getCopyPathButton() noexcept          { return copyPathButton; }
    juce::Label& getTitleLabel() noexcept                   { return titleLabel; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    //==============================================================================
    void setUpAudioPage();
    void setUpLayoutPage();
    void setUpLoopsPage();
    void setUpControlsPage();
    void setUpAboutPage();
    void addTabs();
    void openUrl (const juce::String& url);
    void openLibraryFolder();
    void copyLibraryPath();

    //==============================================================================
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    std::unique_ptr<ScrollPage> audioPage;
    std::unique_ptr<ScrollPage> layoutPage;
    std::unique_ptr<ScrollPage> loopsPage;
    std::unique_ptr<ScrollPage> controlsPage;
    FeedbackPanel feedbackPanel;
    LambdaPage aboutPage;
    AboutPanel aboutPanel;
    LicencesComponent licencesView;
    juce::TextButton backToAboutButton { "Back to About" };
    const LentControls lent;
    juce::TextButton closeSheetButton { "Close" };
    juce::Label libraryTitleLabel;
    juce::Label libraryInfoLabel;
    juce::Label libraryPathLabel;
    juce::TextButton openLibraryButton { "Open in file browser" };
    juce::TextButton copyPathButton { "Copy path" };
    juce::Label titleLabel;
    bool titleVisible = false;
    const bool showAudioTab;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
