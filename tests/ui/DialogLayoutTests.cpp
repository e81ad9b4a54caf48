#include <gtest/gtest.h>

#include "ui/DialogCases.h"
#include "ui/XvfbDisplay.h"
#include "ui/style/WhirlyLookAndFeel.h"

// The dialogs' faces as the looper draws them: the icon, the title and message, the text field
// and the buttons each keep to their own part of the window, at display scales 1 and 2.

namespace
{
    /** The looper's look-and-feel, installed as the default as the editor installs it, which
        keeps the face it last drew into an alert window.
    */
    struct FaceRecorder final : WhirlyLookAndFeel
    {
        FaceRecorder()      { juce::LookAndFeel::setDefaultLookAndFeel (this); }
        ~FaceRecorder() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }

        void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& area,
                           juce::TextLayout& text) override
        {
            face = layoutAlertBox (alert, text);
            WhirlyLookAndFeel::drawAlertBox (g, alert, area, text);
        }

        AlertBoxLayout face;
    };

    struct Area
    {
        juce::String what;
        juce::Rectangle<int> bounds;
    };
}

//==============================================================================
TEST (DialogLayout, IconMessageFieldAndButtonsNeverOverlap)
{
    if (! XvfbDisplay::getShared().isRunning())
        GTEST_SKIP() << "No X display for dialogs: " << XvfbDisplay::getShared().getProblem();

    const DialogCases::Session session;
    FaceRecorder lookAndFeel;

    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);

        for (const auto& c : DialogCases::all())
        {
            SCOPED_TRACE (juce::String (c.name) + " at scale " + juce::String (scale));
            MainWindowFixture f;
            auto* alert = DialogCases::raise (c, f);
            ASSERT_NE (alert, nullptr);

            lookAndFeel.face = {};
            alert->createComponentSnapshot (alert->getLocalBounds(), true, scale);

            std::vector<Area> areas { { "icon", lookAndFeel.face.icon }, { "message", lookAndFeel.face.text } };

            if (auto* field = alert->getTextEditor ("name"))
                areas.push_back ({ "text field", field->getBounds() });

            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    areas.push_back ({ "button " + button->getButtonText(), button->getBounds() });

            EXPECT_GE (lookAndFeel.face.icon.getWidth(), 32) << "the icon is shown";
            EXPECT_GE (lookAndFeel.face.text.getHeight(), 20) << "and so is the text";

            for (size_t i = 0; i < areas.size(); ++i)
            {
                EXPECT_TRUE (alert->getLocalBounds().contains (areas[i].bounds))
                    << areas[i].what << " " << areas[i].bounds.toString() << " outside " << alert->getLocalBounds().toString();

                for (size_t j = i + 1; j < areas.size(); ++j)
                    EXPECT_FALSE (areas[i].bounds.intersects (areas[j].bounds))
                        << areas[i].what << " " << areas[i].bounds.toString() << " overlaps "
                        << areas[j].what << " " << areas[j].bounds.toString();
            }

            // Cancel, Discard or No thanks: nothing happens.
            alert->exitModalState (0);
            dispatchPendingMessages();
        }
    }
}
