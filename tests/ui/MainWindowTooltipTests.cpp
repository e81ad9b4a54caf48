#include <gtest/gtest.h>

#include "audio/WhirliganderAudioProcessor.h"
#include "support/MessageLoopPump.h"
#include "support/TemporaryHome.h"
#include "ui/OnScreenTest.h"
#include "ui/UiTestHarness.h"
#include "ui/main/StandaloneWindow.h"
#include "ui/main/WhirliganderAudioProcessorEditor.h"

#include <vector>

// The tips of the main window's buttons, in the plug-in's editor and in the stand-alone
// window, on an X server of the test's own: the real pointer is moved over a button and the
// test waits for the tooltip window to show that button's tip.

namespace
{
    using OnScreenTest = OnScreen::Test;

    /** Every tooltip window among the component's descendants. */
    std::vector<juce::TooltipWindow*> findTooltipWindows (juce::Component& root)
    {
        std::vector<juce::TooltipWindow*> found;

        for (auto* child : root.getChildren())
        {
            if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child))
                found.push_back (tip);

            const auto below = findTooltipWindows (*child);
            found.insert (found.end(), below.begin(), below.end());
        }

        return found;
    }

    /** The shown tooltip window of the frame, or null. */
    juce::TooltipWindow* findShownTip (juce::Component& frame)
    {
        for (auto* tip : findTooltipWindows (frame))
            if (tip->isVisible() && ! tip->getBounds().isEmpty())
                return tip;

        return nullptr;
    }

    /** The pixels of the tip's window as it paints itself. */
    juce::Image paintTip (juce::TooltipWindow& tip)
    {
        return tip.createComponentSnapshot (tip.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    /** What the look-and-feel draws for a tip with this text at the tip's size. */
    juce::Image drawTipText (juce::TooltipWindow& tip, const juce::String& text)
    {
        return UiTest::paintWith (tip.getWidth(), tip.getHeight(), 1.0f, [&] (juce::Graphics& g)
        {
            tip.getLookAndFeel().drawTooltip (g, text, tip.getWidth(), tip.getHeight());
        });
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    struct Hover
    {
        juce::Component* button;
        juce::String tip;
    };

    /** The buttons that show only an icon, or act only when held, with the tips they give. */
    std::vector<Hover> hoversOf (MainComponent& window, const juce::String& loopsTip)
    {
        return { { &window.clearAllButton, "Clear all tracks (hold)" },
                 { &window.loopsButton, loopsTip },
                 { &window.padsToggleButton, "Show / hide drum pads" },
                 { &window.settingsButton, "Controls and settings" },
                 { &window.gridLayoutButton, "Grid layout: row height and tracks per row" },
                 { &window.fullscreenButton, "Fullscreen: hide the header and transport bars" },
                 { &window.trackControls.front()->getClearButton(), "Clear this track (hold)" } };
    }

    /** Moves the X server's pointer over the button and waits for the frame's tooltip window
        to show the button's tip, drawn by the window's look-and-feel. True when it did.
    */
    bool hoverShowsTip (juce::Component& frame, const Hover& hover)
    {
        if (! hover.button->isShowing() || ! XvfbDisplay::getShared().movePointerTo (hover.button->getScreenBounds().getCentre()))
            return false;

        // The tip shows once the pointer has rested for the tooltip window's delay; when a
        // tip is already up, the next one replaces it at once.
        return runMessageLoopUntil ([&]
        {
            auto* tip = findShownTip (frame);
            return tip != nullptr && samePixels (paintTip (*tip), drawTipText (*tip, hover.tip));
        }, 10000);
    }

    void expectOneWhirlyTooltipWindow (juce::Component& frame)
    {
        ASSERT_EQ (findTooltipWindows (frame).size(), 1u) << "one tooltip window for the main window";
        ASSERT_NE (dynamic_cast<WhirlyLookAndFeel*> (&findTooltipWindows (frame).front()->getLookAndFeel()), nullptr);
    }

    /** The stand-alone window, shown at the screen's top left. */
    struct ShownStandaloneWindow
    {
        ShownStandaloneWindow()
        {
            frame.setTopLeftPosition (0, 0);
            frame.setVisible (true);
            frame.toFront (true);
        }

        StandaloneWindow frame { "Whirligander" };
    };

    /** Hovers each button in turn: each shows its own tip. */
    void hoverEach (juce::Component& frame, const std::vector<Hover>& hovers)
    {
        expectOneWhirlyTooltipWindow (frame);

        for (const auto& hover : hovers)
            EXPECT_TRUE (hoverShowsTip (frame, hover)) << "no tip \"" << hover.tip << "\" over the button";
    }
}

//==============================================================================
TEST_F (OnScreenTest, HoveringTheEditorsIconAndHoldButtonsShowsTheirTips)
{
    TemporaryHome home;
    WhirliganderAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& frame = dynamic_cast<WhirliganderAudioProcessorEditor&> (*editor);

    frame.setTopLeftPosition (0, 0);
    frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    frame.setVisible (true);
    frame.toFront (true);

    auto& window = frame.getMainComponent();
    ASSERT_FALSE (window.trackControls.empty());
    hoverEach (frame, hoversOf (window, "Loops: replace from library, export, import..."));

    editor = nullptr;
}

TEST_F (OnScreenTest, HoveringTheStandaloneWindowsIconAndHoldButtonsShowsTheirTips)
{
    TemporaryHome home;
    ShownStandaloneWindow shown;
    auto& window = shown.frame.getMainComponent();
    ASSERT_FALSE (window.trackControls.empty());
    hoverEach (shown.frame, hoversOf (window, "Loops: new, open, save, rename, share..."));
}

TEST_F (OnScreenTest, AButtonClickedWhereThePointerComesBackShowsItsOwnTipNotTheLastOne)
{
    TemporaryHome home;
    ShownStandaloneWindow shown;
    auto& frame = shown.frame;
    auto& window = frame.getMainComponent();
    expectOneWhirlyTooltipWindow (frame);

    const Hover pads { &window.padsToggleButton, "Show / hide drum pads" };
    const Hover settings { &window.settingsButton, "Controls and settings" };
    const Hover loops { &window.loopsButton, "Loops: new, open, save, rename, share..." };

    // A real click on the pads button, where the pointer then comes back from other buttons.
    ASSERT_TRUE (hoverShowsTip (frame, pads));
    const auto padsWereShown = window.padGridVisible;
    ASSERT_TRUE (XvfbDisplay::getShared().clickPointer());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.padGridVisible != padsWereShown; }, 10000)) << "the click toggles the pads";

    for (const auto& from : { settings, loops, settings })
    {
        EXPECT_TRUE (hoverShowsTip (frame, from)) << "no tip \"" << from.tip << "\"";
        EXPECT_TRUE (hoverShowsTip (frame, pads)) << "coming from \"" << from.tip << "\" the pads button shows no tip of its own";
    }
}
