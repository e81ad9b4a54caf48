#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/style/DropShadow.h"
#include "ui/style/IconButton.h"

#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** The drum pads: a grid of rows x cols pads (4 x 4, the sixteen pads of a drum kit) under an
    optional header row with the kit stepper ("<", the kit's name, ">") and two buttons that
    move the grid to another side of the window.

    A pad is struck with the mouse, a pen or a finger: it reports its index and a velocity
    (from the pen's pressure, 0.9 otherwise), flashes in the accent colour and throws a glow
    onto the grid around it while the flash fades over a few 33 ms ticks.

    The grid knows nothing of the engine or the settings: it reports through the on...
    callbacks, and its owner pushes the kit's name and the pad names in through setKitName()
    and setPadLabels(). The grid itself takes no clicks, so a click in a gap between pads goes
    to whatever lies behind it.

    The header's children have the component ids "stackVertically", "sideBySide", "prevKit",
    "kitLabel" and "nextKit".

    Message thread only.
*/
class PadGridComponent : public juce::Component
{
public:
    //==============================================================================
    /** One pad of the grid: it flashes when struck and fades on its own timer. */
    class Pad : public juce::Component,
                public juce::Timer
    {
    public:
        Pad (int index, juce::String label, std::function<void (int, float)> onHit);
        ~Pad() override;

        /** Sets the text drawn in the pad, repainting only when it changes. */
        void setLabel (const juce::String& text);

        int getIndex() const noexcept                   { return index; }
        const juce::String& getLabel() const noexcept   { return label; }

        /** The flash level: 0 when idle, up to 1 just after a strike. */
        float getFlash() const noexcept                 { return flash; }
        bool isHovered() const noexcept                 { return hover; }

        /** The area (in the parent's coordinates) that the pad and the glow the grid draws
            around it can cover; repainted on every flash step.
        */
        juce::Rectangle<int> getGlowArea() const;

        /** The velocity a strike with this pressure reports: the pen's pressure mapped to
            0.2 ... 1 (at least 0.15) when it lies strictly between 0 and 1, else 0.9 (a plain
            mouse reports pressure 0).
        */
        static float velocityForPressure (float pressure) noexcept;

        //==============================================================================
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        /** One step of the fade: the flash drops by 0.13; at 0 the timer stops. */
        void timerCallback() override;

    private:
        void repaintWithGlow();

        const int index;
        juce::String label;
        std::function<void (int, float)> onHit;
        float flash = 0.0f;
        bool hover = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pad)
    };

    //==============================================================================
    /** The colour of a pad's flash and of its glow (an amber). */
    static constexpr juce::uint32 kPadAccentColour = 0xffe3a55f;

    PadGridComponent();
    ~PadGridComponent() override;

    //==============================================================================
    /** A pad was struck: its index (row-major, from 0) and the velocity, 0.15 ... 1. */
    std::function<void (int padIndex, float velocity)> onPadHit;

    /** The kit stepper was clicked: -1 for "<", +1 for ">". */
    std::function<void (int delta)> onKitStep;

    /** The first swap button was clicked: stack the pads above or below the tracks. */
    std::function<void()> onStackVertically;

    /** The second swap button was clicked: place the pads left or right of the tracks. */
    std::function<void()> onPlaceSideBySide;

    //==============================================================================
    /** Shows the kit's name between the stepper buttons (no change notification). */
    void setKitName (const juce::String& name);
    juce::String getKitName() const;

    /** Names the pads in index order. Missing or empty names keep a pad's current label. */
    void setPadLabels (const juce::StringArray& names);

    /** Shows the header row and lays the grid out again; it stays shown from then on. */
    void setHeaderVisible();
    bool isHeaderVisible() const noexcept           { return headerVisible; }

    /** Gives the two swap buttons their arrow icons. */
    void setSwapIcons();

    /** The default label of a pad: a letter for the row and a number for the column ("A1"). */
    static juce::String padLabel (int row, int column);

    int getNumPads() const noexcept                 { return (int) pads.size(); }
    Pad* getPad (int index) const noexcept;

    //==============================================================================
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void rebuildPads();
    void layoutHeader (juce::Rectangle<int> header);

    int rows = 4;
    int cols = 4;
    std::vector<std::unique_ptr<Pad>> pads;
    melatonin::DropShadow padShadow;
    bool headerVisible = false;

    juce::TextButton prevKitButton { "<" };
    juce::TextButton nextKitButton { ">" };
    juce::Label kitLabel;
    IconButton stackVerticallyButton;
    IconButton sideBySideButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGridComponent)
};
