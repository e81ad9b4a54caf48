#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "audio/PluginAudioBackend.h"
#include "audio/WhirliganderAudioProcessor.h"
#include "engine/LatencyCalibrator.h"
#include "ui/main/MainComponent.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/style/WhirlyTooltipWindow.h"

//==============================================================================
/** The plug-in's window: a thin frame around the main component. It owns the plug-in's audio
    backend, the latency calibrator and the main component, hands the main component the
    processor's engine, and refreshes it when the processor says its state changed.
*/
class WhirliganderAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                               private juce::ChangeListener
{
public:
    /** The process's one look-and-feel, shared by every open editor. */
    using LookAndFeelScope = ::LookAndFeelScope;

    explicit WhirliganderAudioProcessorEditor (WhirliganderAudioProcessor& processor);
    ~WhirliganderAudioProcessorEditor() override;

    void resized() override;

    MainComponent& getMainComponent() noexcept      { return mainComponent; }

    /** The one tooltip window of the editor, drawn by the shared look-and-feel. */
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }

    static constexpr int kMinWidth = 640, kMinHeight = 400;
    static constexpr int kMaxWidth = 4096, kMaxHeight = 2400;
    static constexpr int kStartWidth = 1280, kStartHeight = 800;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The look-and-feel comes first, so it outlives every component of the editor.
    juce::SharedResourcePointer<LookAndFeelScope> lookAndFeelScope;
    WhirliganderAudioProcessor& ownerProcessor;
    PluginAudioBackend audioBackend;
    LatencyCalibrator latencyCalibrator;
    MainComponent mainComponent;

    // Shows the tips of the main component's buttons, inside the editor (a plug-in opens no
    // window of its own for them).
    WhirlyTooltipWindow tooltipWindow { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WhirliganderAudioProcessorEditor)
};
