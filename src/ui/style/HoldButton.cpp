/*
 * Times each press: mouseDown stamps the start with clock and starts a timer ticking about 30
 * times a second, each tick turns elapsed time into progress and repaints the bar, and the first
 * tick at full progress calls onHold once. mouseUp stops the timer and clears the bar.
 */
#include "ui/style/HoldButton.h"

namespace
{
    constexpr int kTickMs = 33;
}

HoldButton::HoldButton() = default;
HoldButton::~HoldButton() = default;

void HoldButton::mouseDown (const juce::MouseEvent& e)
{
    juce::Button::mouseDown (e);

    pressStartMs = clock();
    progress = 0.0f;
    fired = false;
    startTimer (kTickMs);
}

void HoldButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);

    stopTimer();
    progress = 0.0f;
    repaint();
}

void HoldButton::timerCallback()
{
    // Elapsed time over holdMs, clamped to 0 ... 1; for example, 250 ms into a 500 ms hold gives
    // 0.5, and a holdMs of 0 or less counts as complete on the first tick.
    progress = holdMs > 0 ? juce::jlimit (0.0f, 1.0f, (float) ((clock() - pressStartMs) / holdMs)) : 1.0f;

    if (! fired && progress >= 1.0f)
    {
        fired = true;
        stopTimer();
        progress = 0.0f;
        repaint();

        // Last: the action may delete this button.
        if (onHold != nullptr)
            onHold();

        return;
    }

    repaint();
}

void HoldButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    IconButton::paintButton (g, highlighted, down);

    if (progress > 0.0f && progress < 1.0f)
    {
        g.setColour (juce::Colour (0xffff4500).withAlpha ((juce::uint8) 0x73));
        g.fillRoundedRectangle (0.0f, 0.0f, juce::jmax (0.0f, (float) getWidth() * progress), (float) getHeight(), 4.0f);
    }
}
