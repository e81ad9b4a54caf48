#pragma once

#include "ui/style/WhirlyPanel.h"

#include <functional>

//==============================================================================
/** The loop status card at the bottom right of the window: a card whose label the window sets,
    which glows while the loop has unsaved changes and, in the stand-alone application, opens
    the loop's folder when clicked.
*/
class ProjectPanel final : public WhirlyPanel
{
public:
    ProjectPanel() = default;

    /** Called on a click (mouse up) when set. */
    std::function<void()> onClick;

    /** Turns the glow on or off; repaints only when the value changes. */
    void setHighlighted (bool shouldBeHighlighted);

    bool isHighlighted() const noexcept     { return highlighted; }

    void mouseUp (const juce::MouseEvent& e) override;

protected:
    juce::Colour getGlowColour() const override;

private:
    bool highlighted = false;

    JUCE_DECLARE_NON_COPYABLE (ProjectPanel)
};
