/*
 * Lays out the main window, draws its background, and routes key presses and log text. resized
 * picks compact or wide metrics from the width and works on one shrinking rectangle. The header
 * comes off the top, the dev log and transport come off the bottom, the pad grid takes a share,
 * and the track viewport gets what remains. Each layout helper takes the area by reference and
 * removes what it uses, so the order of calls decides who gets space. setFullscreen and keyPressed
 * change immersiveMode and run the layout again.
 */
#include "ui/main/MainComponent.h"
#include "services/AppSettings.h"
#include "services/DevLog.h"
#include "IconData.h"

#include <cmath>

namespace
{
    constexpr int kSplitterThickness = 12;
    // Floors in pixels: the pad block never drops below 80, and the tracks keep at least 132
    // whenever the extent allows.
    constexpr int kMinPadBlock = 80;
    constexpr int kMinTracksBlock = 132;

    /** Rounds halves to even, as the pad split does. */
    int roundHalfToEven (double value)
    {
        // std::nearbyint follows the current rounding mode, which by default rounds halves to
        // even: 100.5 gives 100 and 101.5 gives 102.
        return (int) std::nearbyint (value);
    }
}

//==============================================================================
MainComponent::Metrics MainComponent::Metrics::forWidth (int width)
{
    // Below 780 pixels the compact set is used, the same width below which openSettings shrinks
    // the settings sheet.
    if (width < 780)
        return { true, 8, 6, 64, 48, 34, 220, 52, 52, 40, 4 };

    return { false, 12, 8, 64, 280, 34, 220, 56, 110, 44, 6 };
}

juce::String MainComponent::padSideName (int orientation)
{
    // The numbering matches layoutPads: 1 right, 2 top, 3 left, and 0 or any other value bottom.
    switch (orientation)
    {
        case 1:  return "Right";
        case 2:  return "Top";
        case 3:  return "Left";
        default: return "Bottom";
    }
}

//==============================================================================
void MainComponent::resized()
{
    const auto metrics = Metrics::forWidth (getWidth());
    const auto m = metrics.margin;

    fpsOverlay.setBounds (8, 8, 78, 24);
    // Placed first and raised so the FPS readout sits above everything, in a fixed corner.
    fpsOverlay.toFront (false);

    modalScrim.setBounds (getLocalBounds());

    // The scrim covers the whole component and is raised only while a dialog holds it visible.
    if (modalScrim.isVisible())
        modalScrim.toFront (false);

    // Sizes are clamped at zero so a window narrower or shorter than twice the margin gets an
    // empty area, never a negative one.
    juce::Rectangle<int> area (m, m, juce::jmax (0, getWidth() - 2 * m), juce::jmax (0, getHeight() - 2 * m));

    if (immersiveMode)
    {
        // In fullscreen the header and transport helpers are skipped, so these controls must be
        // hidden here.
        for (auto* c : std::initializer_list<juce::Component*> { &logo, &loopsButton, &padsToggleButton, &settingsButton,
                                                                 &learnBanner, &audioSetupBanner, &stopAllButton,
                                                                 &playAllButton, &clearAllButton, &projectPanel,
                                                                 &projectLabel, &toneButton, &devLogLabel, &devLogView })
            c->setVisible (false);
    }
    else
    {
        layoutHeader (area, metrics);
        layoutTransport (area, metrics);
    }

    padSplitter.setVisible (padGridVisible);

    if (padGridVisible)
        layoutPads (area);

    // Whatever the header, transport and pads left over goes to the tracks.
    tracksViewport.setBounds (area);
    layoutTrackGrid (metrics);
    // Runs after the track grid is placed, so any positions it gathers are current.
    collectRingGlows();
    layoutHeaderIcons (metrics);
}

void MainComponent::layoutHeader (juce::Rectangle<int>& area, const Metrics& metrics)
{
    for (auto* c : std::initializer_list<juce::Component*> { &logo, &loopsButton, &padsToggleButton, &settingsButton,
                                                             &stopAllButton, &playAllButton, &clearAllButton })
        c->setVisible (true);

    // The header strip is only removed from area here; logo bounds are computed from margins and
    // the remaining width.
    const auto header = area.removeFromTop (metrics.headerHeight);
    logo.setBounds (metrics.margin + 12, metrics.margin + 6,
                    juce::jmin (juce::jmax (0, area.getWidth() - 24), metrics.logoWidth),
                    juce::jmax (0, header.getHeight() - 12));
    logo.setVariant (metrics.compact ? 1 : 0);
    area.removeFromTop (metrics.gap);

    // Learn banner first, then the audio warning. Each one that is shown takes a row plus a gap,
    // and a hidden one takes no space.
    for (const auto& [banner, shown] : { std::make_pair (&learnBanner, learnMode),
                                          std::make_pair (&audioSetupBanner, audioSetupWarningVisible) })
    {
        banner->setVisible (shown);

        if (shown)
        {
            banner->setBounds (area.removeFromTop (metrics.bannerHeight));
            area.removeFromTop (metrics.gap);
        }
    }
}

void MainComponent::layoutTransport (juce::Rectangle<int>& area, const Metrics& metrics)
{
    // The dev log toggle also shows the test-tone button; both sit in one block above the
    // transport.
    const auto showDevLog = devLogButton.getToggleState();

    for (auto* c : std::initializer_list<juce::Component*> { &toneButton, &devLogLabel, &devLogView })
        c->setVisible (showDevLog);

    if (showDevLog)
    {
        auto block = area.removeFromBottom (metrics.devLogHeight);
        toneButton.setBounds (block.getX(), block.getY(), juce::jmin (block.getWidth(), 120), juce::jmin (block.getHeight(), 36));
        // The two removals are clamped to the block height so a short block ends up empty rather
        // than inverted.
        block.removeFromTop (juce::jmin (block.getHeight(), toneButton.getHeight()));
        block.removeFromTop (juce::jmin (block.getHeight(), 4));
        devLogLabel.setBounds (block.removeFromTop (24));
        devLogView.setBounds (block);
        area.removeFromBottom (metrics.gap);
    }

    const auto transport = area.removeFromBottom (metrics.transportHeight);
    const auto h = transport.getHeight();
    int buttonAreaWidth, cardWidth;

    if (metrics.compact)
    {
        // In compact mode the project card takes the smallest of the width, two fifths of it, or
        // 200. A 500 wide bar gives a 200 card and 300 for buttons.
        cardWidth = juce::jmin (transport.getWidth(), 2 * transport.getWidth() / 5, 200);
        buttonAreaWidth = transport.getWidth() - cardWidth;
    }
    else
    {
        // In wide mode the buttons take up to 380 and the card up to 280 of the rest. A 1000 wide
        // bar gives 380 and 280, with the remaining space left empty.
        buttonAreaWidth = juce::jmin (transport.getWidth(), 380);
        cardWidth = juce::jmin (transport.getWidth() - buttonAreaWidth, 280);
    }

    const auto cardX = transport.getRight() - cardWidth;
    projectPanel.setVisible (true);
    projectLabel.setVisible (true);
    // The panel reaches 6 pixels past the card on three sides and 28 below the bar, drawing a
    // frame around the label.
    projectPanel.setBounds (cardX - 6, transport.getY() - 6, cardWidth + 12, h + 34);
    projectLabel.setBounds (cardX + 14, transport.getY() + 4, juce::jmax (0, cardWidth - 28), juce::jmax (0, h - 8));

    // Compact buttons drop their text, presumably to fit narrow widths; only the layout is shown
    // here.
    stopAllButton.setButtonText (metrics.compact ? juce::String() : juce::String ("Stop All"));
    playAllButton.setButtonText (metrics.compact ? juce::String() : juce::String ("Play All"));
    clearAllButton.setButtonText (metrics.compact ? juce::String() : juce::String ("Clear All"));

    auto available = juce::jmax (0, buttonAreaWidth - 8);
    // Three buttons share the space less two 8-pixel gaps. From 300: available 292, then (292 -
    // 16) / 3 = 92, capped by the metric.
    const auto buttonWidth = juce::jmin ((available - 16) / 3, metrics.transportButtonWidth);
    const auto buttonHeight = juce::jmax (0, h - 12);
    const auto y = transport.getY() + 6;
    auto x = transport.getX() + 4;

    for (auto* button : std::initializer_list<juce::Button*> { &stopAllButton, &playAllButton, &clearAllButton })
    {
        // Each button and gap is clamped to what is left, so a narrow bar squeezes the later
        // buttons down to zero width rather than overflowing.
        const auto width = juce::jmax (0, juce::jmin (available, buttonWidth));
        button->setBounds (x, y, width, buttonHeight);
        available -= width;
        const auto gap = juce::jmin (available, 8);
        available -= gap;
        x += width + gap;
    }

    area.removeFromBottom (metrics.gap);
}

void MainComponent::layoutPads (juce::Rectangle<int>& area)
{
    // Stores the full area before the pads are cut, presumably so the splitter can relate a drag
    // to a fraction.
    padSplitArea = area;
    const auto side = padSplitOrientation == 1 || padSplitOrientation == 3;
    const auto extent = side ? area.getWidth() : area.getHeight();
    const auto k = roundHalfToEven (extent * (double) padSplitFraction);
    // Below 80 the block becomes 80. Otherwise it is capped so the tracks keep 132, but never
    // below 80. Extent 500 at fraction 0.9 gives k 450, capped to 368.
    const auto padSize = k < kMinPadBlock ? kMinPadBlock : juce::jmin (juce::jmax (extent - kMinTracksBlock, kMinPadBlock), k);

    juce::Rectangle<int> pads, splitter;

    switch (padSplitOrientation)
    {
        // The splitter is cut from the same side right after the pads, so it always sits between
        // pads and tracks.
        case 1:  pads = area.removeFromRight (padSize);  splitter = area.removeFromRight (kSplitterThickness);  break;
        case 2:  pads = area.removeFromTop (padSize);    splitter = area.removeFromTop (kSplitterThickness);    break;
        case 3:  pads = area.removeFromLeft (padSize);   splitter = area.removeFromLeft (kSplitterThickness);   break;
        default: pads = area.removeFromBottom (padSize); splitter = area.removeFromBottom (kSplitterThickness); break;
    }

    // Orientations 1 and 3 put the pads beside the tracks, so their splitter is vertical.
    padSplitter.setVertical (side);
    padSplitter.setBounds (splitter);
    padGrid.setBounds (pads);
}

void MainComponent::layoutTrackGrid (const Metrics& metrics)
{
    const auto g = metrics.gap;
    // Uses the smaller of the UI card count and the engine track count, so a mismatch never
    // indexes past either.
    const auto n = juce::jmin ((int) trackControls.size(), engine->getNumTracks());
    const auto askedPerRow = metrics.compact ? 1 : juce::jlimit (1, 12, (int) tracksPerRowSlider.getValue());
    const auto rowHeight = juce::jlimit (230, 600, (int) rowHeightSlider.getValue());

    // A row holds as many cards as asked while each keeps the width a card needs; where the
    // viewport is too narrow for that, fewer cards stand in a row (at least one).
    int perRow, gridWidth, gridHeight, cellWidth;

    for (perRow = askedPerRow;; --perRow)
    {
        // Counts the add-track panel as one more item: (n + perRow) / perRow is the ceiling of (n
        // + 1) / perRow. Five tracks at three per row gives 8 / 3 = 2 rows.
        const auto rows = (n + perRow) / perRow;
        gridHeight = g * (rows - 1) + rowHeight * rows;
        gridWidth = tracksViewport.getWidth();

        // When the rows overflow the viewport height a vertical scroll bar will appear, so its
        // thickness is taken from the usable width.
        if (tracksViewport.getHeight() < gridHeight)
            gridWidth -= tracksViewport.getScrollBarThickness();

        cellWidth = (gridWidth - g * (perRow - 1)) / perRow;

        // One card per row always ends the loop, even if it is narrower than the minimum.
        if (perRow == 1 || cellWidth >= TrackControlComponent::kMinimumWidth)
            break;
    }

    tracksGrid.setBounds (0, 0, gridWidth, gridHeight);

    // The loop runs to n inclusive; the last slot holds the add-track panel after the tracks.
    for (int j = 0; j <= n; ++j)
    {
        juce::Component* item = j < n ? static_cast<juce::Component*> (trackControls[(size_t) j].get()) : &addTrackPanel;
        // Each card sits 3 pixels into its row and is 6 shorter than the row, leaving space above
        // and below.
        item->setBounds ((j % perRow) * (cellWidth + g), (j / perRow) * (g + rowHeight) + 3,
                         juce::jmax (0, cellWidth), juce::jmax (0, rowHeight - 6));
    }
}

void MainComponent::layoutHeaderIcons (const Metrics& metrics)
{
    const auto s = metrics.iconSize;
    const auto q = metrics.iconGap;
    const auto right = getWidth() - metrics.margin;

    std::vector<IconButton*> icons { &fullscreenButton, &gridLayoutButton };

    // In fullscreen only the fullscreen and grid-layout icons stay.
    if (! immersiveMode)
        icons.insert (icons.end(), { &settingsButton, &padsToggleButton, &loopsButton });

    for (size_t i = 0; i < icons.size(); ++i)
    {
        // Icons are placed right to left, so index 0, the fullscreen button, is at the right edge,
        // with an icon gap between each.
        icons[i]->setBounds (right - (int) (i + 1) * s - (int) i * q, metrics.margin, s, s);
        // Raised so the icons stay above anything laid out earlier in the same space.
        icons[i]->toFront (false);
    }
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    // With the shader background on, nothing is painted here.
    if (useShaderBackground)
        return;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff141b27), 0.0f, 0.0f,
                                             juce::Colour (0xff0d1119), 0.0f, (float) getHeight(), false));
    g.fillAll();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    auto code = key.getKeyCode();

    // Escape leaves fullscreen before the registry sees it, so an Escape binding is never reached
    // in that mode.
    if (code == juce::KeyPress::escapeKey && immersiveMode)
    {
        setFullscreen (false);
        return true;
    }

    // Folds 'a' to 'z' down by 32 to 'A' to 'Z', so bindings stored in uppercase match either
    // case.
    if (code >= 'a' && code <= 'z')
        code -= 32;

    // Keeps the low three flag bits, which in JUCE are shift, ctrl and alt, so other modifiers do
    // not affect matching.
    const auto mods = key.getModifiers().getRawFlags() & 7;

    if (controlRegistry.handleKeyPress (code, mods))
        return true;

    // Ctrl+S saves only if no binding took the key first.
    if (code == 'S' && mods == juce::ModifierKeys::ctrlModifier)
    {
        saveCurrentProject ({});
        return true;
    }

    return false;
}

void MainComponent::setFullscreen (bool on)
{
    immersiveMode = on;
    fullscreenButton.setToggleState (on, juce::dontSendNotification);

    if (on)
        fullscreenButton.setIcon (IconData::fullscreen_exit_svg, IconData::fullscreen_exit_svgSize, juce::Colour (0xffd7d8e2));
    else
        fullscreenButton.setIcon (IconData::fullscreen_svg, IconData::fullscreen_svgSize, juce::Colour (0xffd7d8e2));

    fullscreenButton.setTooltip (on ? "Exit fullscreen (Esc)" : "Fullscreen: hide the header and transport bars");
    getAppSettings()->setValue (SettingsKeys::immersiveMode, on);

    // Runs the layout again because resized shows or hides the header and transport from
    // immersiveMode.
    resized();

    // Focus is taken only while showing, so Escape and bindings reach keyPressed after the toggle.
    if (isShowing())
        grabKeyboardFocus();

    devLog (on ? "Fullscreen on" : "Fullscreen off");
}

//==============================================================================
void MainComponent::devLog (const juce::String& text)
{
    writeDevLog (text);

    // The visible view is refilled with the whole recent text on each line, and the caret is moved
    // to the end so the newest line shows.
    if (devLogView.isVisible())
    {
        devLogView.setText (getRecentLogText(), false);
        devLogView.moveCaretToEnd();
    }
}

void MainComponent::logFromAnyThread (juce::Component::SafePointer<MainComponent> window, const juce::String& text)
{
    // On the message thread the line is logged at once; from any other thread it is posted and
    // dropped if the component is gone by then.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        if (auto* component = window.getComponent())
            component->devLog (text);

        return;
    }

    juce::MessageManager::callAsync ([window, text]
    {
        if (auto* component = window.getComponent())
            component->devLog (text);
    });
}
