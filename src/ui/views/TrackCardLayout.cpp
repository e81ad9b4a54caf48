#include "ui/views/TrackCardLayout.h"

#include "ui/views/RingGeometry.h"

#include <utility>

namespace
{
    /** The card's proportions. A card tall enough takes the roomy ones, with the buttons in
        the corners of the ring's area; a shorter one (the densest grids) takes the compact
        ones: tighter margins, lower rows, and smaller buttons in two columns beside the ring.
    */
    struct Proportions
    {
        int insetX, insetY;                     // of the content inside the card
        int titleRowHeight;
        int selectorHeight, selectorGap, bottomSpare;
        int middleTopGap, middleBottomGap;
        int buttonSize;
        bool buttonsBesideRing;
    };

    constexpr Proportions kRoomy { 24, 18, 30, 28, 8, 8, 10, 8, 46, false };
    constexpr Proportions kCompact { 12, 10, 24, 24, 4, 0, 4, 6, 40, true };

    constexpr int kMinimumTagWidth = 60, kTagMargin = 100;
    constexpr int kMidiSelectorGap = 8;
    constexpr int kMeterWidth = 8, kMeterGap = 8;
    constexpr int kRingVerticalMargin = 20;              // roomy: above and below the ring, shared
    constexpr int kRingGap = 4;                          // compact: between the ring and the buttons
    constexpr int kRingTouchMargin = 8;
    constexpr int kPillInset = 3;                        // a flat icon button's pill lies this far inside it

    /** True when the ring drawn into the square and the pill of a button drawn into the
        rectangle would overlap (touching is allowed).
    */
    bool ringMeetsButton (juce::Rectangle<int> ringSquare, juce::Rectangle<int> button)
    {
        const RingGeometry ring (ringSquare.toFloat());
        const auto pill = button.toFloat().reduced ((float) kPillInset);
        const auto reach = ring.getOuterRadius() + juce::jmin (pill.getWidth(), pill.getHeight()) / 2.0f;
        return ring.centre.getDistanceFrom (pill.getCentre()) < reach;
    }

    /** The layout with one set of proportions, and whether everything has the room it needs
        in it (the compact proportions are the last resort: they always answer true).
    */
    std::pair<TrackCardLayout, bool> layOut (juce::Rectangle<int> content, const Proportions& p)
    {
        TrackCardLayout l;
        auto area = content.reduced (p.insetX, p.insetY);

        l.titleRow = area.removeFromTop (p.titleRowHeight);
        const auto tagWidth = juce::jmax (kMinimumTagWidth, l.titleRow.getWidth() - kTagMargin);
        l.tag = { l.titleRow.getX() + (l.titleRow.getWidth() - tagWidth) / 2, l.titleRow.getY(), tagWidth, l.titleRow.getHeight() };

        auto bottomBlock = area.removeFromBottom (2 * p.selectorHeight + p.selectorGap + p.bottomSpare);
        l.source = bottomBlock.removeFromTop (p.selectorHeight);
        bottomBlock.removeFromTop (p.selectorGap);
        auto midiRow = bottomBlock.removeFromTop (p.selectorHeight);
        l.midiIn = midiRow.removeFromLeft ((midiRow.getWidth() - kMidiSelectorGap) / 2);
        midiRow.removeFromLeft (kMidiSelectorGap);
        l.midiOut = midiRow;

        auto middle = area;
        middle.removeFromTop (p.middleTopGap);
        middle.removeFromBottom (p.middleBottomGap);

        // The meters give way first: they are left out when the centre would otherwise be too
        // narrow for the buttons (and, beside the ring, for the smallest ring).
        const auto centreNeeds = p.buttonsBesideRing ? 2 * (p.buttonSize + kRingGap) + TrackCardLayout::kMinimumRingSide
                                                     : 2 * p.buttonSize;

        if (middle.getWidth() - 2 * (kMeterWidth + kMeterGap) >= centreNeeds)
        {
            l.outputMeter = middle.removeFromLeft (kMeterWidth);
            middle.removeFromLeft (kMeterGap);
            l.inputMeter = middle.removeFromRight (kMeterWidth);
            middle.removeFromRight (kMeterGap);
        }
        else
        {
            l.outputMeter = middle.withWidth (0);
            l.inputMeter = middle.withX (middle.getRight()).withWidth (0);
        }

        auto centre = middle;

        if (! p.buttonsBesideRing)
        {
            const juce::Rectangle<int> button (p.buttonSize, p.buttonSize);
            l.undo = button.withPosition (centre.getTopLeft());
            l.mute = button.withPosition (centre.getRight() - p.buttonSize, centre.getY());
            l.stop = button.withPosition (centre.getX(), centre.getBottom() - p.buttonSize);
            l.clear = button.withPosition (centre.getRight() - p.buttonSize, centre.getBottom() - p.buttonSize);

            // The ring and the buttons' pills are circles: the ring fills the square between
            // the buttons only as far as it stays clear of them.
            auto side = juce::jmin (centre.getHeight() - kRingVerticalMargin, centre.getWidth());
            const auto square = [&centre] (int s) { return centre.withSizeKeepingCentre (juce::jmax (0, s), juce::jmax (0, s)); };

            while (side > 0 && (ringMeetsButton (square (side), l.undo) || ringMeetsButton (square (side), l.mute)
                                || ringMeetsButton (square (side), l.stop) || ringMeetsButton (square (side), l.clear)))
                --side;

            l.ring = square (side);
            l.ringTouch = side >= 0 ? l.ring.expanded (kRingTouchMargin)
                                    : square (side + 2 * kRingTouchMargin);
            const auto usable = centre.getHeight() >= 2 * p.buttonSize && centre.getWidth() >= 2 * p.buttonSize
                                 && side >= TrackCardLayout::kMinimumRingSide;
            return { l, usable };
        }

        // Two columns of buttons, undo over stop on the left and mute over clear on the right,
        // as large as the centre allows next to the smallest ring.
        const auto size = juce::jmax (0, juce::jmin (p.buttonSize, centre.getHeight() / 2,
                                                     (centre.getWidth() - TrackCardLayout::kMinimumRingSide) / 2 - kRingGap));
        const auto left = centre.removeFromLeft (size), right = centre.removeFromRight (size);
        l.undo = left.withHeight (size);
        l.stop = left.withTrimmedTop (left.getHeight() - size);
        l.mute = right.withHeight (size);
        l.clear = right.withTrimmedTop (right.getHeight() - size);

        centre.reduce (kRingGap, 0);
        const auto side = juce::jmax (0, juce::jmin (centre.getWidth(), centre.getHeight()));
        l.ring = centre.withSizeKeepingCentre (side, side);

        // The touch area reaches into the gaps around the ring, but not onto the buttons or
        // the rows above and below.
        l.ringTouch = l.ring.expanded (kRingTouchMargin)
                          .getIntersection (centre.expanded (kRingGap, 0).withTop (area.getY()).withBottom (area.getBottom()));
        return { l, true };
    }
}

//==============================================================================
TrackCardLayout TrackCardLayout::forContent (juce::Rectangle<int> content)
{
    const auto [roomy, fits] = layOut (content, kRoomy);
    return fits ? roomy : layOut (content, kCompact).first;
}
