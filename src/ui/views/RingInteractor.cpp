#include "ui/views/RingInteractor.h"

namespace
{
    // Movement up to this many pixels still counts as a tap: a finger or a hurried click
    // rarely lands without moving at all.
    constexpr int kTapSlopPixels = 6;
}

RingInteractor::RingInteractor() = default;
RingInteractor::~RingInteractor() = default;

void RingInteractor::mouseDown (const juce::MouseEvent& e)
{
    pressY = e.y;
    dragging = false;
}

void RingInteractor::mouseDrag (const juce::MouseEvent& e)
{
    const auto dy = e.y - pressY;

    if (! dragging && std::abs (dy) > kTapSlopPixels)
    {
        dragging = true;

        if (onDragStart != nullptr)
            onDragStart (e);
    }

    if (dragging && onDrag != nullptr)
        onDrag (dy);
}

void RingInteractor::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        if (onDragEnd != nullptr)
            onDragEnd();
    }
    else if (onTap != nullptr)
    {
        onTap();
    }
}
