/*
 * Checks the About panel and the licences viewer from the outside, through their accessors. The
 * panel tests cover the label texts, which callback each button calls, the bounds of every child
 * after a resize, and one painted line. The viewer tests cover the exact line structure of the
 * licence text, the editor's read-only behaviour, its scrolling and its layout. Clicks go through
 * a helper that empties the message queue, so asynchronous button callbacks have already run by
 * the time a test checks them.
 */
#include <gtest/gtest.h>

#include "services/Version.h"
#include "support/MessageLoopPump.h"
#include "ui/UiTestHarness.h"
#include "ui/views/AboutPanel.h"
#include "ui/views/LicencesComponent.h"

namespace
{
    // Button::triggerClick posts the click as a message instead of calling back at once, so the
    // queue is drained before the caller checks what the click did.
    void click (juce::Button& button)
    {
        button.triggerClick();
        dispatchPendingMessages();
    }
}

//==============================================================================
TEST (AboutPanel, ShowsTheNameVersionAndTheIncludedComponents)
{
    AboutPanel panel;
    EXPECT_EQ (panel.getTitleLabel().getText(), "Whirligander");
    EXPECT_TRUE (panel.getInfoLabel().getText().startsWith (juce::String ("Version ") + kAppVersion + "\n"));
    // fromLines splits on newlines, so the info text must be the version line followed by exactly
    // two more lines.
    EXPECT_EQ (juce::StringArray::fromLines (panel.getInfoLabel().getText()).size(), 3);
    EXPECT_EQ (panel.getNoticeLabel().getText(), "Includes open-source components (melatonin_blur).");

    // Every child, including the link buttons and the licences button, must be shown at the
    // default size.
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->isVisible());
}

TEST (AboutPanel, LinksAndTheLicencesButtonGoThroughTheCallbacksOnly)
{
    // The callbacks start out empty, so the first round of clicks only proves that a click with no
    // callback is ignored.
    AboutPanel panel;

    // Without callbacks the buttons do nothing.
    for (auto* button : { &panel.getWebsiteButton(), &panel.getLicenceButton(), &panel.getPrivacyButton(),
                          &panel.getLicencesButton() })
        click (*button);

    // The URLs are collected in the order they arrive, so the comparison below also checks which
    // button opens which address.
    juce::StringArray opened;
    int licences = 0;
    panel.onOpenUrl = [&] (const juce::String& url) { opened.add (url); };
    panel.onShowLicences = [&] { ++licences; };

    click (panel.getWebsiteButton());
    click (panel.getLicenceButton());
    click (panel.getPrivacyButton());
    click (panel.getLicencesButton());

    // The licences button goes only to onShowLicences; it adds no URL, so three clicks give three
    // URLs and one licences call.
    EXPECT_EQ (opened, (juce::StringArray { kWebsiteUrl, kLicenceUrl, kPrivacyUrl }));
    EXPECT_EQ (licences, 1);

    for (const auto& url : opened)
        EXPECT_TRUE (url.startsWith ("https://")) << url;
}

TEST (AboutPanel, Layout)
{
    using R = juce::Rectangle<int>;
    AboutPanel panel;

    struct Case { int width, height; R title, info, website, licence, privacy, notice, licences; };
    // For the 520 wide case: 28 px margins leave 464 px. The links are 110 wide with 10 px gaps,
    // at x 28, 148 and 268. The info row starts at 28 + 30 + 4 = 62, the links at 62 + 62 + 12 =
    // 136, the notice at 136 + 34 + 20 = 190 and the licences button at 190 + 40 + 8 = 238. At 150
    // wide, 150 - 56 = 94 px: the second link starts right after the first at 28 + 94 = 122.
    const Case cases[] = {
        // The About tab of a 520 x 600 settings sheet.
        { 520, 512, { 28, 28, 464, 30 }, { 28, 62, 464, 62 }, { 28, 136, 110, 34 }, { 148, 136, 110, 34 },
          { 268, 136, 110, 34 }, { 28, 190, 464, 40 }, { 28, 238, 200, 34 } },
        // Narrower than one link: the first takes it all, the others nothing.
        { 150, 512, { 28, 28, 94, 30 }, { 28, 62, 94, 62 }, { 28, 136, 94, 34 }, { 122, 136, 0, 34 },
          { 122, 136, 0, 34 }, { 28, 190, 94, 40 }, { 28, 238, 94, 34 } },
        // Too short: the rows below run out of height, never into negative sizes.
        { 520, 150, { 28, 28, 464, 30 }, { 28, 62, 464, 38 }, { 28, 100, 110, 0 }, { 148, 100, 110, 0 },
          { 268, 100, 110, 0 }, { 28, 100, 464, 0 }, { 28, 100, 200, 0 } },
    };

    // One panel is resized through all the cases, so each layout has to depend only on the current
    // size and not on the previous one.
    for (const auto& c : cases)
    {
        panel.setSize (c.width, c.height);
        const auto which = juce::String (c.width) + " x " + juce::String (c.height);

        EXPECT_EQ (panel.getTitleLabel().getBounds(), c.title) << which;
        EXPECT_EQ (panel.getInfoLabel().getBounds(), c.info) << which;
        EXPECT_EQ (panel.getWebsiteButton().getBounds(), c.website) << which;
        EXPECT_EQ (panel.getLicenceButton().getBounds(), c.licence) << which;
        EXPECT_EQ (panel.getPrivacyButton().getBounds(), c.privacy) << which;
        EXPECT_EQ (panel.getNoticeLabel().getBounds(), c.notice) << which;
        EXPECT_EQ (panel.getLicencesButton().getBounds(), c.licences) << which;
    }
}

TEST (AboutPanel, AThinSeparatorLiesTenPixelsAboveTheNotice)
{
    AboutPanel panel;
    // At 520 x 512 the notice starts at y 190, so the separator is expected on the logical row
    // 180.
    panel.setSize (520, 512);

    for (const auto scale : UiTest::kScales)
    {
        const auto image = UiTest::paintComponent (panel, scale);
        // The helper gives pixels at logical coordinates, so rows 179, 180 and 181 are compared at
        // every scale in kScales.
        const auto above = UiTest::pixelAt (image, scale, 300, 179);
        const auto line = UiTest::pixelAt (image, scale, 300, 180);
        const auto below = UiTest::pixelAt (image, scale, 300, 181);

        // The line must be brighter than the rows on both sides by a margin, which makes it
        // exactly one logical pixel thick at each scale.
        EXPECT_GT (line.getBrightness(), above.getBrightness() + 0.02f) << scale;
        EXPECT_GT (line.getBrightness(), below.getBrightness() + 0.02f) << scale;
    }
}

//==============================================================================
TEST (LicencesViewer, TheTextListsEachComponentWithItsPublishedLicence)
{
    const auto text = LicencesComponent::getLicenceText();
    const auto lines = juce::StringArray::fromLines (text);
    const auto heavy = juce::String::repeatedString ("=", 64);

    // This assertion stops the test before any of the indexing below can read past the end.
    ASSERT_GT (lines.size(), 10);
    EXPECT_EQ (lines[0], "The open-source components below are included under their own licences.");
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], heavy);
    EXPECT_EQ (lines[3], "melatonin_blur");
    EXPECT_EQ (lines[4], juce::String::repeatedString ("-", 64));
    EXPECT_EQ (lines[5], "MIT License");
    EXPECT_EQ (lines[6], "");
    EXPECT_EQ (lines[7], "Copyright (c) 2023 Sudara");
    EXPECT_EQ (lines[8], "");

    // Each paragraph of the terms on one line, for the viewer to wrap to its width.
    EXPECT_TRUE (lines[9].startsWith ("Permission is hereby granted, free of charge, to any person obtaining a copy of this"));
    EXPECT_TRUE (lines[9].endsWith ("subject to the following conditions:"));
    EXPECT_TRUE (lines[11].startsWith ("The above copyright notice and this permission notice shall be included in all copies"));
    EXPECT_TRUE (lines[13].startsWith ("THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,"));

    // The licence's last line, then the closing rule, with nothing after it.
    EXPECT_TRUE (lines[lines.size() - 2].endsWith ("OTHER DEALINGS IN THE SOFTWARE."));
    EXPECT_EQ (lines.size(), 15);
    // The text ends on the rule itself, with no trailing newline, and uses only LF line breaks.
    EXPECT_TRUE (text.endsWith ("\n" + heavy));
    EXPECT_FALSE (text.containsChar ('\r'));
}

TEST (LicencesViewer, CannotBeEditedShowsNoCaretAndScrolls)
{
    LicencesComponent viewer;
    viewer.setSize (480, 200);
    auto& editor = viewer.getLicenceEditor();
    const auto text = LicencesComponent::getLicenceText();

    // The editor shows getLicenceText unchanged.
    EXPECT_EQ (editor.getText(), text);
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_FALSE (editor.isCaretVisible());
    EXPECT_FALSE (editor.isPopupMenuEnabled());
    EXPECT_TRUE (editor.areScrollbarsShown());

    // The text is taller than the view and scrolls down to its end.
    juce::Viewport* viewport = nullptr;

    // The editor scrolls through a child Viewport; the search keeps the last one found.
    for (auto* child : editor.getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;

    ASSERT_NE (viewport, nullptr);
    // At a height of 200 px the text is taller than the editor, so it has room to scroll.
    EXPECT_GT (editor.getTextHeight(), editor.getHeight());
    const auto top = viewport->getViewPositionY();
    EXPECT_LT (top, 16);                                    // it opens at its first lines
    // Moving the caret to the end scrolls it into view, which moves the view position more than
    // 100 px down from where it opened.
    editor.moveCaretToEnd();
    EXPECT_GT (viewport->getViewPositionY(), top + 100);

    // Typing, deleting, cutting and pasting change nothing.
    for (const auto& key : { juce::KeyPress ('x', {}, 'x'), juce::KeyPress (juce::KeyPress::backspaceKey),
                             juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::returnKey),
                             juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0),
                             juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0) })
    {
        // Each key is pressed with all the text selected, so any edit that got through would
        // change the whole text. The command-modified x and v are cut and paste.
        editor.selectAll();
        editor.keyPressed (key);
        EXPECT_EQ (editor.getText(), text) << key.getTextDescription();
    }
}

// At 520 x 472: 16 px margins leave a width of 488. The title is 26 high, and the editor starts at
// 16 + 26 + 8 = 50 with a height of 472 - 50 - 16 = 406. At 40 x 50 the title shrinks to 50 - 32 =
// 18 and the editor to 0. At 10 x 10 every size clamps at zero.
TEST (LicencesViewer, Layout)
{
    using R = juce::Rectangle<int>;
    LicencesComponent viewer;

    struct Case { int width, height; R title, editor; };
    const Case cases[] = {
        { 520, 472, { 16, 16, 488, 26 }, { 16, 50, 488, 406 } },
        { 40, 50,   { 16, 16, 8, 18 },   { 16, 34, 8, 0 } },
        { 10, 10,   { 16, 16, 0, 0 },    { 16, 16, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        viewer.setSize (c.width, c.height);
        EXPECT_EQ (viewer.getTitleLabel().getBounds(), c.title) << c.width << " x " << c.height;
        EXPECT_EQ (viewer.getLicenceEditor().getBounds(), c.editor) << c.width << " x " << c.height;
    }

    EXPECT_EQ (viewer.getTitleLabel().getText(), "Open-source licences");
}
