// Paints the pad grid (idle and with glowing pads), the logos in a header, the frame-rate
// badge, both call-out popups and the add-track card (idle and hovered) on the window's
// background, the panels of the dialog windows (see PanelSnapshots.cpp) and the main
// window's track grid at its densest (GridSnapshots.cpp), at display scales 1 and 2, one
// PNG each, into the given folder:
//
//     WhirliganderViewSnapshots OUTPUT_FOLDER

#include "Snapshots.h"
#include "engine/DrumKits.h"
#include "support/TemporaryHome.h"
#include "ui/XvfbDisplay.h"
#include "ui/style/LookAndFeelScope.h"
#include "ui/views/AddTrackPanel.h"
#include "ui/views/BarsPopupContent.h"
#include "ui/views/FpsOverlay.h"
#include "ui/views/GridDensityPopupContent.h"
#include "ui/views/LogoComponent.h"
#include "ui/views/PadGridComponent.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
    /** The window's background gradient, as the main window paints it. */
    void paintWindowBackground (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff141b27), 0.0f, 0.0f,
                                                 juce::Colour (0xff0d1119), 0.0f, (float) area.getHeight(), false));
        g.fillRect (area);
    }

    /** A host for a view, painted on the window's background or a call-out's. */
    struct Backdrop : juce::Component
    {
        Backdrop (juce::Component& view, int width, int height, juce::Rectangle<int> viewBounds, bool isCallOut = false)
            : callOut (isCallOut)
        {
            setSize (width, height);
            addAndMakeVisible (view);
            view.setBounds (viewBounds);
        }

        void paint (juce::Graphics& g) override
        {
            if (callOut)
                g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
            else
                paintWindowBackground (g, getLocalBounds());
        }

        const bool callOut;
    };

    juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, float pressure = 0.0f)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 &target, &target, now, position, now, 1, false);
    }

    void setUpPadGrid (PadGridComponent& grid, int kit)
    {
        grid.setHeaderVisible();
        grid.setKitName (kDrumKits[(size_t) kit].name);

        juce::StringArray names;
        for (const auto& pad : kDrumKits[(size_t) kit].pads)
            names.add (pad.name);

        grid.setPadLabels (names);
        grid.setSwapIcons();
    }
}

bool writeSnapshot (juce::Component& component, const juce::File& folder, const juce::String& name)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) component.getWidth() * scale),
                           (int) std::ceil ((float) component.getHeight() * scale), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            component.paintEntireComponent (g, true);
        }

        const auto file = folder.getChildFile (name + "@" + juce::String ((int) scale) + "x.png");
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return false;
        }
    }

    return true;
}

int main (int argc, char** argv)
{
    // The main window's pictures are painted under a home of their own, which the log and the
    // settings write into again until the process ends: it goes last.
    std::atexit (TemporaryHome::removeHomesAtExit);

    const juce::ScopedJuceInitialiser_GUI juce;

    // The dialogs are windows: the tool's own display, there before anything opens one.
    XvfbDisplay::getShared();
    const juce::SharedResourcePointer<LookAndFeelScope> lookAndFeel;

    if (argc != 2)
    {
        std::cerr << "usage: WhirliganderViewSnapshots OUTPUT_FOLDER\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory().wasOk())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;

    // The pad grid as it sits below the tracks, idle and just after a few strikes.
    {
        PadGridComponent grid;
        Backdrop backdrop (grid, 760, 420, { 12, 12, 736, 396 });
        setUpPadGrid (grid, 0);
        ok &= writeSnapshot (backdrop, folder, "pad-grid-idle");

        const struct { int pad; int ticks; float pressure; } strikes[] = { { 0, 0, 0.0f }, { 5, 2, 0.0f },
                                                                             { 10, 4, 0.3f }, { 15, 0, 0.5f } };
        for (const auto& strike : strikes)
        {
            auto& pad = *grid.getPad (strike.pad);
            pad.mouseDown (mouseEventAt (pad, pad.getLocalBounds().getCentre().toFloat(), strike.pressure));

            for (int t = 0; t < strike.ticks; ++t)
                pad.timerCallback();
        }

        grid.getPad (6)->mouseEnter (mouseEventAt (*grid.getPad (6), { 10.0f, 10.0f }));
        ok &= writeSnapshot (backdrop, folder, "pad-grid-glowing");
    }

    // A narrow grid, as at the side of the window.
    {
        PadGridComponent grid;
        Backdrop backdrop (grid, 300, 420, { 6, 6, 288, 408 });
        setUpPadGrid (grid, 3);
        ok &= writeSnapshot (backdrop, folder, "pad-grid-narrow");
    }

    // The header with the wordmark, and the compact header with the round mark.
    {
        LogoComponent logo;
        Backdrop backdrop (logo, 900, 76, { 24, 18, 280, 52 });
        ok &= writeSnapshot (backdrop, folder, "logo-wordmark");

        backdrop.setSize (400, 76);
        logo.setBounds (20, 14, 48, 52);
        logo.setVariant (LogoComponent::roundMarkVariant);
        ok &= writeSnapshot (backdrop, folder, "logo-round-mark");
    }

    // The frame-rate badge after a second of ticks at the window's 33 ms timer.
    {
        FpsOverlay overlay;
        double now = 0.0;
        overlay.clock = [&now] { return now; };
        Backdrop backdrop (overlay, 120, 40, { 8, 8, 78, 24 });

        for (int tick = 0; tick <= 31; ++tick, now += 33.0)
            overlay.countFrame();

        ok &= writeSnapshot (backdrop, folder, "fps-overlay");
    }

    // The two call-out popups on a call-out's background.
    {
        GridDensityPopupContent density (400, 230, 600, 10, 4, 1, 12, true, nullptr, nullptr);
        Backdrop densityBackdrop (density, density.getWidth(), density.getHeight(), density.getBounds(), true);
        ok &= writeSnapshot (densityBackdrop, folder, "popup-grid-density");

        BarsPopupContent bars (2.0, 4, nullptr);
        Backdrop barsBackdrop (bars, bars.getWidth(), bars.getHeight(), bars.getBounds(), true);
        ok &= writeSnapshot (barsBackdrop, folder, "popup-bars");
    }

    // The add-track card beside where a track card would stand, idle and hovered.
    {
        AddTrackPanel card;
        Backdrop backdrop (card, 320, 420, { 10, 10, 300, 394 });
        ok &= writeSnapshot (backdrop, folder, "add-track");

        card.mouseEnter (mouseEventAt (card, { 100.0f, 100.0f }));
        ok &= writeSnapshot (backdrop, folder, "add-track-hover");
    }

    ok &= writePanelSnapshots (folder);
    ok &= writeGridSnapshots (folder);

    if (ok)
        std::cout << "snapshots written to " << folder.getFullPathName() << "\n";

    return ok ? 0 : 1;
}
