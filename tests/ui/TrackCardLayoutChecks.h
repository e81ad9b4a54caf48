#pragma once

#include "ui/style/JuceCompat.h"
#include "ui/views/RingGeometry.h"
#include "ui/views/TrackCardText.h"
#include "ui/views/TrackControlComponent.h"
#include "ui/views/TrackStatus.h"

#include <cmath>

//==============================================================================
/** What makes a laid-out track card usable, checked from the outside: every part inside
    the card, no two parts over each other, each large enough to use, and a ring with room
    for its state line. Each fault found is described in one line.
*/
namespace TrackCardLayoutChecks
{
    /** How far the state line may narrow the longest state text and still be read easily. */
    inline constexpr float kNarrowestReadable = 0.7f;

    /** The smallest button, selector and tag a finger or a pointer still hits. */
    inline constexpr int kSmallestButton = 28, kLowestSelector = 22, kNarrowestSelector = 60;

    /** True when the circle (centre, radius) and the rectangle share more than an edge. */
    inline bool circleMeetsRectangle (juce::Point<float> centre, float radius, juce::Rectangle<float> r)
    {
        if (r.isEmpty())
            return false;

        const auto nearest = juce::Point<float> (juce::jlimit (r.getX(), r.getRight(), centre.x),
                                                 juce::jlimit (r.getY(), r.getBottom(), centre.y));
        return nearest.getDistanceFrom (centre) < radius - 0.01f;
    }

    /** The widest state line a card shows, in the ring's state font. */
    inline float widestStateText (float fontHeight)
    {
        const auto font = JuceCompat::makeFont (fontHeight, juce::Font::bold);
        auto widest = 0.0f;

        for (int state = TrackStatus::Empty; state <= TrackStatus::Stopped + 1; ++state)
            for (auto pending : { false, true })
                widest = juce::jmax (widest, JuceCompat::getStringWidth (font, TrackCardText::makeStateText (state, pending)));

        return widest;
    }

    /** The card's faults, one line each; none for a usable card. */
    inline juce::StringArray findFaults (TrackControlComponent& card)
    {
        juce::StringArray faults;
        const juce::Rectangle<int> content (6, 6, juce::jmax (0, card.getWidth() - 12), juce::jmax (0, card.getHeight() - 34));

        struct Part { const char* name; juce::Rectangle<int> bounds; };
        const Part buttons[] = { { "undo", card.getUndoButton().getBounds() }, { "mute", card.getMuteButton().getBounds() },
                                 { "stop", card.getStopButton().getBounds() }, { "clear", card.getClearButton().getBounds() } };
        const Part others[] = { { "tag", card.tagButton.getBounds() }, { "source", card.sourceBox.getBounds() },
                                { "MIDI in", card.getMidiInputBox().getBounds() },
                                { "MIDI out", card.getMidiOutputBox().getBounds() },
                                { "output meter", card.getOutputMeterBounds() }, { "input meter", card.getInputMeterBounds() } };

        std::vector<Part> parts (std::begin (buttons), std::end (buttons));
        parts.insert (parts.end(), std::begin (others), std::end (others));

        for (const auto& part : parts)
            if (! part.bounds.isEmpty() && ! content.contains (part.bounds))
                faults.add (juce::String (part.name) + " " + part.bounds.toString() + " leaves the card");

        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j)
                if (parts[i].bounds.intersects (parts[j].bounds))
                    faults.add (juce::String (parts[i].name) + " " + parts[i].bounds.toString() + " over "
                                + parts[j].name + " " + parts[j].bounds.toString());

        for (const auto& button : buttons)
            if (button.bounds.getWidth() < kSmallestButton || button.bounds.getHeight() < kSmallestButton)
                faults.add (juce::String (button.name) + " too small: " + button.bounds.toString());

        for (const auto& selector : { others[1], others[2], others[3] })
            if (selector.bounds.getHeight() < kLowestSelector || selector.bounds.getWidth() < kNarrowestSelector)
                faults.add (juce::String (selector.name) + " too small: " + selector.bounds.toString());

        if (others[0].bounds.getWidth() < kNarrowestSelector || others[0].bounds.getHeight() < kLowestSelector)
            faults.add ("tag too small: " + others[0].bounds.toString());

        // The ring: large enough, clear of the buttons' pills (the circles the flat buttons
        // draw) and of every other part; its touch area clear of all but the buttons, which
        // lie above it.
        const auto ringSquare = card.getRingBounds();

        if (ringSquare.getWidth() < TrackControlComponent::kMinimumRingSide)
            faults.add ("ring too small: " + ringSquare.toString());

        if (! content.contains (ringSquare))
            faults.add ("ring " + ringSquare.toString() + " leaves the card");

        const RingGeometry ring (ringSquare.toFloat());

        for (const auto& button : buttons)
        {
            const auto pill = button.bounds.toFloat().reduced (3.0f);
            const auto pillRadius = juce::jmin (pill.getWidth(), pill.getHeight()) / 2.0f;

            if (ring.centre.getDistanceFrom (pill.getCentre()) < ring.getOuterRadius() + pillRadius - 0.01f)
                faults.add (juce::String ("ring ") + ringSquare.toString() + " over " + button.name + " " + button.bounds.toString());
        }

        for (const auto& other : others)
        {
            if (circleMeetsRectangle (ring.centre, ring.getOuterRadius(), other.bounds.toFloat()))
                faults.add (juce::String ("ring ") + ringSquare.toString() + " over " + other.name + " " + other.bounds.toString());

            if (card.getRingInteractor().getBounds().intersects (other.bounds))
                faults.add ("ring's touch area " + card.getRingInteractor().getBounds().toString() + " over "
                            + other.name + " " + other.bounds.toString());
        }

        // Room for the state line: as tall as its font, and wide enough for the longest state
        // narrowed no further than it is still easily read.
        const auto stateLine = ring.getStateLine();
        const auto fontHeight = ring.getStateFontHeight();

        if (stateLine.getHeight() < fontHeight || widestStateText (fontHeight) * kNarrowestReadable > stateLine.getWidth())
            faults.add ("no room for the state line " + stateLine.toString() + " in ring " + ringSquare.toString());

        return faults;
    }
}
