#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The product's logo in the window's header: the wordmark (675 x 112) or, for a compact
    header, the round mark (319 x 319), fitted into the component centred with its aspect
    ratio kept.

    Both images come from the embedded PNGs (LogoData.h) through the process-wide image cache,
    so every logo component shares one decoded copy.

    Message thread only.
*/
class LogoComponent : public juce::Component
{
public:
    /** The values of setVariant(). */
    enum Variant
    {
        wordmarkVariant = 0,
        roundMarkVariant = 1
    };

    LogoComponent();
    ~LogoComponent() override;

    /** Chooses the logo: 1 (roundMarkVariant) draws the round mark, any other value the
        wordmark. Repaints when the value changes.
    */
    void setVariant (int newVariant);
    int getVariant() const noexcept         { return variant; }

    /** The image the current variant draws. */
    const juce::Image& getImage() const noexcept;

    /** Where the current image lands in the component: its full bounds fitted into the
        component's, centred on both axes with the aspect ratio kept.
    */
    juce::Rectangle<float> getImageArea() const;

    //==============================================================================
    void paint (juce::Graphics& g) override;

private:
    int variant = wordmarkVariant;
    juce::Image wordmark;
    juce::Image roundMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogoComponent)
};
