#pragma once

#include <gtest/gtest.h>

#include "ui/XvfbDisplay.h"
#include "ui/style/LookAndFeelScope.h"

//==============================================================================
/** What the on-screen tests share: real windows on an X server of the test's own, and mouse
    and pen input delivered by JUCE's own event routing. A test is skipped, with the reason,
    when no display can be made.
*/
namespace OnScreen
{
    using Source = juce::MouseInputSource::InputSourceType;

    inline const juce::ModifierKeys pressed { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys released {};

    /** A window on the display, kept away from the screen's centre, where the pointer of the
        X server rests and would send it events of its own. It deletes its children.
    */
    struct Window : juce::Component
    {
        explicit Window (juce::Rectangle<int> screenBounds)
        {
            setBounds (screenBounds);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        ~Window() override
        {
            deleteAllChildren();
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff101520));
        }
    };

    /** The file browser of the file chooser that is open now, or null. This is JUCE's own
        chooser; where the platform's (zenity or kdialog) is installed, that one opens instead,
        out of the test's reach: see juce::FileChooser::isPlatformDialogAvailable.
    */
    inline juce::FileBrowserComponent* findOpenFileBrowser()
    {
        const std::function<juce::FileBrowserComponent* (juce::Component&)> find = [&find] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
                    return browser;

                if (auto* inner = find (*child))
                    return inner;
            }

            return static_cast<juce::FileBrowserComponent*> (nullptr);
        };

        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
            return find (*box);

        return nullptr;
    }

    class Test : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (displayProblem.isNotEmpty())
                GTEST_SKIP() << "No display for on-screen tests: " << displayProblem;
        }

        /** Sends one pointer event through the peer of the window that holds the target, at a
            position in the target's coordinates, msAfterLast milliseconds after the last one.
        */
        void send (juce::Component& target, juce::Point<float> position, Source source, juce::ModifierKeys buttons,
                   float pressure = juce::MouseInputSource::defaultPressure, int msAfterLast = 20)
        {
            auto* peer = target.getPeer();
            ASSERT_NE (peer, nullptr);
            time += msAfterLast;
            peer->handleMouseEvent (source, peer->getComponent().getLocalPoint (&target, position), buttons, pressure,
                                    juce::MouseInputSource::defaultOrientation, time);
        }

        /** A mouse click (move, press and release) at a position in the target's coordinates. */
        void click (juce::Component& target, juce::Point<float> position)
        {
            send (target, position, Source::mouse, released);
            send (target, position, Source::mouse, pressed);
            send (target, position, Source::mouse, released);
        }

        /** A mouse click in the middle of the target. */
        void click (juce::Component& target)
        {
            click (target, target.getLocalBounds().getCentre().toFloat());
        }

        // First: installing the look-and-feel reaches the window system, which must find the
        // display already there.
        const juce::String displayProblem = XvfbDisplay::getShared().getProblem();
        juce::SharedResourcePointer<LookAndFeelScope> scope;
        juce::int64 time = juce::Time::currentTimeMillis();
    };
}
