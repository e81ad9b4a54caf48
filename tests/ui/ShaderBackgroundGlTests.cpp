#include <gtest/gtest.h>

#include "ShaderData.h"
#include "support/MessageLoopPump.h"
#include "ui/ShaderReference.h"
#include "ui/XvfbDisplay.h"
#include "ui/views/ShaderBackground.h"

#include <atomic>
#include <cmath>
#include <dlfcn.h>

// The background drawn by a real OpenGL context (Mesa's software renderer on a private Xvfb
// display), read back and compared with the formulas computed on the CPU.

using namespace juce::gl;

namespace
{
    constexpr double kStartSeconds = 1000.0;
    constexpr double kTwentyPi = ShaderBackground::kTimeWrapSeconds;

    /** Largest difference allowed in a colour channel (of 255) between the rendered and the
        computed frame: rounding to bytes, single against double precision.
    */
    constexpr int kTolerance = 2;

    constexpr int kFirstFrameTimeoutMs = 20000;

    //==============================================================================
    /** A window of its own on the test display for the background to draw into. The context
        paints it over each frame it draws, so its paints count the frames.
    */
    class Target  : public juce::Component
    {
    public:
        Target (int width, int height)
        {
            setSize (width, height);
            addToDesktop (0);
            setVisible (true);
        }

        ~Target() override
        {
            removeFromDesktop();
        }

        void paint (juce::Graphics&) override   { ++paints; }

        std::atomic<int> paints { 0 };
    };

    /** A frame as glReadPixels returns it: 8-bit RGBA, rows from the bottom. */
    struct Frame
    {
        int width = 0, height = 0;
        double scale = 0.0;
        std::vector<std::uint8_t> rgba;
    };

    /** What the background's render callback draws, into a framebuffer of the target's size at
        the context's rendering scale, read back on the render thread.
    */
    Frame grabFrame (ShaderBackground& background, juce::Component& target)
    {
        Frame frame;

        background.getContext().executeOnGLThread ([&] (juce::OpenGLContext& context)
        {
            frame.scale = context.getRenderingScale();
            frame.width = juce::roundToInt (target.getWidth() * frame.scale);
            frame.height = juce::roundToInt (target.getHeight() * frame.scale);

            juce::OpenGLFrameBuffer buffer;

            if (! buffer.initialise (context, frame.width, frame.height))
                return;

            buffer.makeCurrentRenderingTarget();
            glViewport (0, 0, frame.width, frame.height);
            background.renderOpenGL();

            frame.rgba.resize ((size_t) (frame.width * frame.height * 4));
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
            buffer.releaseAsRenderingTarget();
        }, true);

        return frame;
    }

    /** Every pixel's red, green and blue within the tolerance of the expected frame's. */
    ::testing::AssertionResult matchesFrame (const Frame& actual, const std::vector<std::uint8_t>& expected)
    {
        if (actual.rgba.size() != expected.size() || actual.rgba.empty())
            return ::testing::AssertionFailure() << "the frame holds " << actual.rgba.size()
                                                 << " bytes, " << expected.size() << " expected";

        int mismatches = 0, worst = 0;
        juce::String firstMismatch;

        for (size_t i = 0; i < expected.size(); i += 4)
        {
            int difference = 0;

            for (size_t channel = 0; channel < 3; ++channel)
                difference = std::max (difference, std::abs ((int) actual.rgba[i + channel] - (int) expected[i + channel]));

            if (difference > kTolerance)
            {
                if (mismatches++ == 0)
                    firstMismatch << "first at (" << (int) (i / 4) % actual.width << ", " << (int) (i / 4) / actual.width
                                  << ") from the bottom left: rendered " << (int) actual.rgba[i] << "/" << (int) actual.rgba[i + 1]
                                  << "/" << (int) actual.rgba[i + 2] << ", computed " << (int) expected[i] << "/"
                                  << (int) expected[i + 1] << "/" << (int) expected[i + 2];

                worst = std::max (worst, difference);
            }
        }

        if (mismatches == 0)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << mismatches << " pixels differ by more than " << kTolerance
                                             << " (at most " << worst << "); " << firstMismatch;
    }

    /** The smallest rectangle (physical pixels from the bottom left) of the pixels that differ
        between two frames of one size.
    */
    juce::Rectangle<int> differingArea (const Frame& a, const Frame& b)
    {
        juce::Rectangle<int> area;

        for (int row = 0; row < a.height; ++row)
            for (int column = 0; column < a.width; ++column)
                for (size_t channel = 0; channel < 3; ++channel)
                {
                    const auto i = ((size_t) (row * a.width + column)) * 4 + channel;

                    if (std::abs ((int) a.rgba[i] - (int) b.rgba[i]) > kTolerance)
                    {
                        const juce::Rectangle<int> pixel (column, row, 1, 1);
                        area = area.isEmpty() ? pixel : area.getUnion (pixel);
                    }
                }

        return area;
    }

    /** Keeps Mesa's GL libraries loaded for the rest of the process. Mesa unloads its
        software renderer when the last context goes, leaving blocks it still points to from
        its own globals, which the leak checker at exit would then report as leaked.
    */
    void keepGlDriverLoaded()
    {
        for (auto* library : { "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
            dlopen (library, RTLD_NOW | RTLD_NODELETE);
    }

    //==============================================================================
    class ShaderBackgroundGlTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            keepGlDriverLoaded();
            const auto& display = XvfbDisplay::getShared();

            if (! display.isRunning())
                GTEST_SKIP() << "No X display for the OpenGL tests: " << display.getProblem();

            if (juce::Desktop::getInstance().isHeadless())
                GTEST_SKIP() << "JUCE sees no screen on " << display.getName() << ": something in this process "
                             << "opened the X display before the test started it (run the test on its own, as ctest does)";
        }

        void TearDown() override
        {
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }

        /** A background on the test clock, which stands at kStartSeconds when it is made. */
        std::unique_ptr<ShaderBackground> makeBackground()
        {
            now = kStartSeconds;
            return std::make_unique<ShaderBackground> ([this] { return now.load(); });
        }

        /** Attaches the background to the target and waits until the context has drawn a
            frame at the display's scale, with its programs built. (The context learns the
            scale from the window's first paint, which may come after its first frame.)
        */
        ::testing::AssertionResult attachAndWaitForAFrame (ShaderBackground& background, Target& target)
        {
            background.attachTo (target);

            const auto displayScale = juce::Desktop::getInstance().getDisplays()
                                          .getDisplayForRect (target.getScreenBounds())->scale;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kFirstFrameTimeoutMs;
            auto renderingScale = 0.0;

            while (renderingScale != displayScale)
            {
                const auto paintsBefore = target.paints.load();
                background.getContext().triggerRepaint();
                const auto msLeft = (int) (deadline - juce::Time::getMillisecondCounter());

                if (msLeft <= 0 || ! runMessageLoopUntil ([&] { return target.paints.load() > paintsBefore; }, msLeft))
                    return ::testing::AssertionFailure() << "no frame at scale " << displayScale << " drawn within "
                                                         << kFirstFrameTimeoutMs << " ms: no OpenGL context on "
                                                         << XvfbDisplay::getShared().getName()
                                                         << "? (Mesa's GLX and DRI drivers: libglx-mesa0, libgl1-mesa-dri)";

                background.getContext().executeOnGLThread ([&] (juce::OpenGLContext& context)
                {
                    renderingScale = context.getRenderingScale();
                }, true);
            }

            if (background.getShaderErrors().isNotEmpty())
                return ::testing::AssertionFailure() << "shader errors: " << background.getShaderErrors();

            return ::testing::AssertionSuccess();
        }

        /** The time the shaders get when the clock stands at the offset after the start. */
        static double shaderTime (double offset)
        {
            return static_cast<float> (std::fmod ((kStartSeconds + offset) - kStartSeconds, kTwentyPi));
        }

        std::atomic<double> now { kStartSeconds };
    };

    //==============================================================================
    struct FrameCase
    {
        const char* name;
        double secondsAfterStart;
        std::vector<RingGlow> rings;
    };

    const FrameCase kFrameCases[] = {
        { "plasma alone at the start", 0.0, {} },
        { "plasma alone a while later", 7.25, {} },
        { "plasma alone days later, on the wrapped time", kTwentyPi * 10000.0 + 3.5, {} },
        { "rings over the plasma", 2.5,
          {
              { 40.0f, 60.0f, 30.0f, 0xffe0463c },         // red
              { 70.0f, 60.0f, 25.0f, 0x4035c46a },         // green over the red; its alpha is ignored
              { 150.0f, 10.0f, 20.0f, 0xff3a8fe8 },        // partly outside the frame
              { 120.5f, 60.5f, 15.0f, 0xfff0c030 },        // centre exactly on a pixel centre
              { 20.0f, 110.0f, 1.5f, 0xffffffff },         // smaller than the soft rim
              { 100.0f, 100.0f, 0.0f, 0xffffffff },        // no area: draws nothing
          } },
    };
}

//==============================================================================
TEST_F (ShaderBackgroundGlTest, ProgramsBuildAndEachFrameMatchesTheFormulas)
{
    Target target (160, 120);
    auto background = makeBackground();
    ASSERT_TRUE (attachAndWaitForAFrame (*background, target));

    for (const auto& frameCase : kFrameCases)
    {
        SCOPED_TRACE (frameCase.name);
        now = kStartSeconds + frameCase.secondsAfterStart;
        background->setRings (juce::Array<RingGlow> (frameCase.rings.data(), (int) frameCase.rings.size()));

        const auto frame = grabFrame (*background, target);
        ASSERT_EQ (frame.scale, 1.0);
        EXPECT_TRUE (matchesFrame (frame, ShaderReference::renderFrame (frame.width, frame.height, frame.scale,
                                                                        shaderTime (frameCase.secondsAfterStart),
                                                                        background->getRings())));
    }
}

TEST_F (ShaderBackgroundGlTest, TwentyPiAfterTheStartLooksAsTheStartDoes)
{
    Target target (160, 120);
    auto background = makeBackground();
    ASSERT_TRUE (attachAndWaitForAFrame (*background, target));
    background->setRings ({ RingGlow { 80.0f, 60.0f, 40.0f, 0xff3a8fe8 } });

    // Without the wrap the shaders' single-precision time would have lost the fraction by the
    // second pair.
    for (const auto laterTurns : { 1.0, 100000.0 })
    {
        SCOPED_TRACE (laterTurns);

        for (const auto offset : { 0.0, 1.75 })
        {
            now = kStartSeconds + offset;
            const auto early = grabFrame (*background, target);
            now = kStartSeconds + offset + kTwentyPi * laterTurns;
            const auto late = grabFrame (*background, target);

            EXPECT_TRUE (differingArea (early, late).isEmpty()) << "differing area " << differingArea (early, late).toString();
        }
    }
}

TEST_F (ShaderBackgroundGlTest, ARingOfRadius100AtScale2DrawsADiscOfRadius220AtTwiceItsCentreFlipped)
{
    juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);

    Target target (300, 260);
    auto background = makeBackground();
    ASSERT_TRUE (attachAndWaitForAFrame (*background, target));
    now = kStartSeconds + 4.0;

    const auto plain = grabFrame (*background, target);
    background->setRings ({ RingGlow { 150.0f, 120.0f, 100.0f, 0xffffffff } });
    const auto withRing = grabFrame (*background, target);

    ASSERT_EQ (withRing.scale, 2.0);
    ASSERT_EQ (withRing.width, 600);
    ASSERT_EQ (withRing.height, 520);

    // The disc covers the square from (300 - 220, 520 - 240 - 220) to (300 + 220, 280 + 220);
    // its soft rim may fade below the tolerance in its last few pixels.
    const auto disc = differingArea (plain, withRing);
    const juce::Rectangle<int> square (80, 60, 440, 440);
    EXPECT_TRUE (square.contains (disc)) << disc.toString();
    EXPECT_TRUE (disc.contains (square.reduced (3))) << disc.toString();

    EXPECT_TRUE (matchesFrame (withRing, ShaderReference::renderFrame (withRing.width, withRing.height, withRing.scale,
                                                                       shaderTime (4.0), background->getRings())));
}

TEST_F (ShaderBackgroundGlTest, AFailedStageDropsTheProgramAndNamesTheStage)
{
    Target target (64, 48);
    auto background = makeBackground();
    ASSERT_TRUE (attachAndWaitForAFrame (*background, target));

    const auto vertex = ShaderBackground::getStageSource (ShaderData::fullscreen_vert, ShaderData::fullscreen_vertSize);
    const auto fragment = ShaderBackground::getStageSource (ShaderData::plasma_frag, ShaderData::plasma_fragSize);
    const auto broken = juce::String ("#version 120\nvoid main() { gl_Position = undeclared; }\n");
    const auto unfed = juce::String ("#version 120\nvarying vec2 neverWritten;\nvoid main() { gl_FragColor = vec4 (neverWritten, 0.0, 1.0); }\n");

    struct Case
    {
        const char* name;
        juce::String vertexSource, fragmentSource, expectedStart;
    };

    const Case cases[] = {
        { "both stages sound", vertex, fragment, {} },
        { "vertex stage fails", broken, fragment, "vertex stage: " },
        { "fragment stage fails", vertex, broken.replace ("gl_Position", "gl_FragColor"), "fragment stage: " },
        { "stages do not link", vertex, unfed, "link: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShaderBackground::BuiltProgram built;

        background->getContext().executeOnGLThread ([&] (juce::OpenGLContext& context)
        {
            built = ShaderBackground::buildProgram (context, c.vertexSource, c.fragmentSource);
            built.program.reset();      // OpenGL objects are deleted on the render thread
        }, true);

        if (c.expectedStart.isEmpty())
            EXPECT_TRUE (built.error.isEmpty()) << built.error;
        else
            EXPECT_TRUE (built.error.startsWith (c.expectedStart) && built.error.length() > c.expectedStart.length()) << built.error;
    }
}

TEST_F (ShaderBackgroundGlTest, ReattachingRebuildsEverythingAndDestroyingWhileDrawingIsClean)
{
    Target target (160, 120);
    const juce::Array<RingGlow> rings { RingGlow { 60.0f, 50.0f, 30.0f, 0xffe0463c } };

    {
        // Destroyed attached, with frames still being asked for: the destructor detaches first.
        auto doomed = makeBackground();
        ASSERT_TRUE (attachAndWaitForAFrame (*doomed, target));
        doomed->setRings (rings);

        for (int i = 0; i < 20; ++i)
        {
            doomed->getContext().triggerRepaint();
            runMessageLoopFor (2);
        }
    }

    auto background = makeBackground();

    for (int attachment = 0; attachment < 2; ++attachment)
    {
        SCOPED_TRACE (attachment);
        ASSERT_TRUE (attachAndWaitForAFrame (*background, target));
        background->setRings (rings);
        now = kStartSeconds + 1.5;

        const auto frame = grabFrame (*background, target);
        EXPECT_TRUE (matchesFrame (frame, ShaderReference::renderFrame (frame.width, frame.height, frame.scale,
                                                                        shaderTime (1.5), rings)));
        background->detach();
        EXPECT_FALSE (background->getContext().isAttached());
    }
}
