#include "ui/style/WhirlyTooltipWindow.h"

namespace
{
    /** A pointer that moves further than this between two checks restarts the delay. */
    constexpr float kQuickMove = 12.0f;

    /** For this long after a tip hid, the next one shows without the delay. */
    constexpr juce::uint32 kFollowOnMs = 500;
}

//==============================================================================
WhirlyTooltipWindow::WhirlyTooltipWindow (juce::Component* parent, int tipDelayMs)
    : juce::TooltipWindow (parent, tipDelayMs),
      delayMs (tipDelayMs)
{
}

float WhirlyTooltipWindow::getDesktopScaleFactor() const
{
    if (auto* component = lastComponent.getComponent())
        return juce::Component::getApproximateScaleFactorForComponent (component);

    return juce::Component::getDesktopScaleFactor();
}

void WhirlyTooltipWindow::timerCallback()
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto* component = source.isTouch() ? nullptr : source.getComponentUnderMouse();

    // A window inside another one shows the tips of that window only.
    if (component != nullptr && getParentComponent() != nullptr && component->getPeer() != getPeer())
        return;

    const auto tip = component != nullptr ? getTipFor (*component) : juce::String();
    const auto pointer = source.getScreenPosition();
    const auto movedQuickly = pointer.getDistanceFrom (lastPointer) > kQuickMove;
    lastPointer = pointer;

    const auto atPressPlace = pointer == source.getLastMouseDownPosition();
    pressPlaceLeft = pressPlaceLeft || ! atPressPlace;
    const auto mayShow = ! atPressPlace || pressPlaceLeft;

    const auto changed = tip != lastTip || component != lastComponent.getComponent();
    lastTip = tip;
    lastComponent = component;

    const auto now = juce::Time::getApproximateMillisecondCounter();

    if (changed || dismissed || movedQuickly)
        lastChangeTime = now;

    if (isVisible() || now < lastHideTime + kFollowOnMs)
    {
        // A tip up (or just gone) follows the pointer at once, and never outlives its button.
        if (component == nullptr || dismissed || tip.isEmpty() || (changed && ! mayShow))
            hide();
        else if (changed)
            show (pointer, tip);
    }
    else if (mayShow && tip.isNotEmpty() && tip != shownTip && now > lastChangeTime + (juce::uint32) delayMs)
    {
        show (pointer, tip);
    }
}

void WhirlyTooltipWindow::mouseDown (const juce::MouseEvent&)
{
    pressPlaceLeft = false;

    if (isVisible())
        dismissed = true;
}

void WhirlyTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    if (isVisible())
        dismissed = true;
}

void WhirlyTooltipWindow::show (juce::Point<float> screenPosition, const juce::String& tip)
{
    displayTip (screenPosition.roundToInt(), tip);
    shownTip = tip;
    dismissed = false;
}

void WhirlyTooltipWindow::hide()
{
    if (isVisible())
        lastHideTime = juce::Time::getApproximateMillisecondCounter();

    hideTip();
    shownTip = {};
    dismissed = false;
}
