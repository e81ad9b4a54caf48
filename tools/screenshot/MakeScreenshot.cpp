// Opens the stand-alone looper's window (it needs a display: run it under xvfb-run), plays a
// few tracks into different states on an engine prepared as a 48 kHz device would prepare
// it, and saves what the window shows as a PNG, for the README. The settings and the log go
// to a home folder of the program's own, so the picture never depends on the user's settings.
// With "settings" or "controls" the picture shows that dialog open over the dimmed window.
//
//     xvfb-run -a WhirliganderScreenshot OUTPUT.png [SCALE] [settings|controls]

#include "services/AppSettings.h"
#include "ui/main/StandaloneWindow.h"

#include <cmath>
#include <iostream>

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    /** Plays blocks of a plucked-string-like input into the engine, as a device would. */
    void playBlocks (LoopEngine& engine, int numBlocks, int& sampleClock)
    {
        juce::AudioBuffer<float> inputs (2, kBlock), outputs (2, kBlock);

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const auto t = (double) (sampleClock + i) / kRate;
                const auto envelope = std::exp (-6.0 * std::fmod (t, 0.5));
                const auto value = (float) (0.6 * envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t));
                inputs.setSample (0, i, value);
                inputs.setSample (1, i, value * 0.8f);
            }

            outputs.clear();
            const juce::ScopedLock sl (engine.lock);
            engine.applyRequests();
            engine.process (inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2, kBlock, nullptr);
            sampleClock += kBlock;
        }
    }

    int blocksFor (double seconds)
    {
        return (int) std::ceil (seconds * kRate / kBlock);
    }
}

//==============================================================================
/** Runs as an application of its own, as the looper does (JUCE then handles the X server's
    errors as it does for the looper), takes the picture and quits.
*/
class ScreenshotApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "WhirliganderScreenshot"; }
    const juce::String getApplicationVersion() override    { return "1"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("whirligander-screenshot-" + juce::Uuid().toString());
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        setApplicationReturnValue (takePicture (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override
    {
        home.deleteRecursively();
    }

private:
    juce::File home;

    static int takePicture (const juce::StringArray& args)
    {
        if (args.isEmpty())
        {
            std::cerr << "usage: WhirliganderScreenshot OUTPUT.png [SCALE] [settings|controls]" << std::endl;
            return 2;
        }

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::cerr << "No display: run this under xvfb-run." << std::endl;
            return 1;
        }

        getAppSettings()->setValue (SettingsKeys::padGridVisible, true);
        getAppSettings()->setValue (SettingsKeys::padSplitFraction, 0.3);
        getAppSettings()->setValue (SettingsKeys::rowHeight, 290);

        StandaloneWindow window ("Whirligander");
        window.centreWithSize (1280, 980);
        window.setVisible (true);
        auto& main = window.getMainComponent();
        playTracksIntoTheirStates (main);

        auto scale = args.size() > 1 ? args[1].getFloatValue() : 1.0f;
        scale = scale > 0.0f ? scale : 1.0f;

        if (args[2] == "settings")
            main.openSettings();
        else if (args[2] == "controls")
            main.openControlsWindow();

        auto picture = main.createComponentSnapshot (main.getLocalBounds(), true, scale);

        // A dialog is a window of its own: its picture goes where it lies over the main window.
        for (auto* dialog : { main.settingsWindow.getComponent(), main.controlsWindow.getComponent() })
        {
            if (dialog == nullptr)
                continue;

            auto* content = dialog->getContentComponent();
            const auto area = main.getLocalArea (content, content->getLocalBounds()).toFloat() * scale;
            juce::Graphics g (picture);
            g.setColour (dialog->getBackgroundColour());
            g.fillRect (area);
            g.drawImage (content->createComponentSnapshot (content->getLocalBounds(), true, scale), area);
        }

        const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
        output.deleteFile();
        juce::FileOutputStream stream (output);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
        {
            std::cerr << "could not write " << output.getFullPathName() << std::endl;
            return 1;
        }

        std::cout << "wrote " << output.getFullPathName() << std::endl;
        return 0;
    }

    /** Plays blocks until the track reaches the state (at most ten seconds), logging the events
        as the window's timer does.
    */
    static void playUntil (MainComponent& main, int track, int state, int& clock)
    {
        auto& engine = *main.engine;

        for (int block = 0; block < blocksFor (10.0) && engine.getTrack (track).state.load() != state; ++block)
        {
            playBlocks (engine, 1, clock);
            main.timerCallback();
        }
    }

    static void play (MainComponent& main, double seconds, int& clock)
    {
        playBlocks (*main.engine, blocksFor (seconds), clock);
        main.timerCallback();
    }

    /** Records a loop on the track against the first one: armed, recording from the next loop
        start, a second tap a little before the loop's length closes it at that length, and it plays from the close on.
    */
    static void recordLoop (MainComponent& main, int track, int& clock)
    {
        auto& engine = *main.engine;
        engine.getTrack (track).tapRequest.exchange (true);
        playUntil (main, track, LoopEngine::Recording, clock);
        play (main, 1.9, clock);
        engine.getTrack (track).tapRequest.exchange (true);
        playUntil (main, track, LoopEngine::Playing, clock);
    }

    /** Track 1: a two-second loop, tagged as one bar of four, a little louder. Track 2: a loop
        of the same length, overdubbing. Track 3: a loop, stopped. Track 4: recording its first
        take. Track 5: armed for the next loop start. Track 6: empty.
    */
    static void playTracksIntoTheirStates (MainComponent& main)
    {
        auto& engine = *main.engine;
        engine.syncRecord.exchange (false);
        engine.prepare (kRate, kBlock, 2);
        engine.prepareLoopBuffers (false);
        main.setTrackCount (6);
        main.refreshAfterEngineChange();

        int clock = 0;
        engine.getTrack (0).tapRequest.exchange (true);
        play (main, 2.0, clock);
        engine.getTrack (0).tapRequest.exchange (true);
        playUntil (main, 0, LoopEngine::Playing, clock);
        main.tagTrackBars (0, 1.0, 4);
        engine.getTrack (0).gain.exchange (1.4f);

        recordLoop (main, 1, clock);
        engine.getTrack (1).tapRequest.exchange (true);
        playUntil (main, 1, LoopEngine::Overdub, clock);

        recordLoop (main, 2, clock);
        engine.getTrack (2).stopRequest.exchange (true);
        playUntil (main, 2, LoopEngine::Stopped, clock);

        engine.getTrack (3).tapRequest.exchange (true);
        playUntil (main, 3, LoopEngine::Recording, clock);
        play (main, 1.3, clock);

        engine.getTrack (4).tapRequest.exchange (true);
        play (main, 0.1, clock);

        for (int tick = 0; tick < 3; ++tick)
            main.timerCallback();
    }
};

START_JUCE_APPLICATION (ScreenshotApplication)
