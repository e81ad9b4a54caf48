#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Records the repaint requests that reach a component, its children's included, in the
    component's coordinates.

    It hooks in where JUCE itself hands every repaint of a component on: the component's
    cached-image slot, which sees repaint() as "everything" and repaint (area) as that area
    (already clipped to the component), and which children's repaints reach through the
    parent. The component must be visible, as JUCE drops repaints of hidden components.
    Painting goes on as without a cache.

    The component owns the recorder once attached; attach() returns it.
*/
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    static RepaintRecorder& attach (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        recorder->clear();      // installing a cache repaints the component
        return *recorder;
    }

    /** Forgets what was recorded so far. */
    void clear()                                                 { areas.clear(); requests = 0; }

    /** The union of every area asked to be repainted since the last clear(). */
    const juce::RectangleList<int>& getAreas() const noexcept   { return areas; }

    /** How many pixels the repainted areas cover, overlaps counted once. */
    juce::int64 getPixelCount() const
    {
        juce::int64 pixels = 0;

        for (const auto& r : areas)
            pixels += (juce::int64) r.getWidth() * r.getHeight();

        return pixels;
    }

    /** How many repaint requests arrived. */
    int getRequestCount() const noexcept                         { return requests; }

    //==============================================================================
    void paint (juce::Graphics& g) override                      { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override                                { return invalidate (owner.getLocalBounds()); }
    void releaseResources() override                             {}

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++requests;
        areas.add (area);
        return true;
    }

private:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    juce::Component& owner;
    juce::RectangleList<int> areas;
    int requests = 0;
};
