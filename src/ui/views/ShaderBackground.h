#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>

//==============================================================================
/** One track ring for the shader background to glow behind. */
struct RingGlow
{
    float x = 0.0f;             ///< centre x in the target component's logical pixels (y downwards)
    float y = 0.0f;             ///< centre y
    float radius = 0.0f;        ///< half the ring's side, logical pixels
    juce::uint32 argb = 0;      ///< the track's state colour; only red, green and blue are used
};

static_assert (sizeof (RingGlow) == 16, "RingGlow is four 32-bit fields");

//==============================================================================
/** An optional animated OpenGL background for the main window: a slowly moving dark plasma over
    the whole window and, behind each track card's ring, a glowing disc tinted in the track's
    state colour.

    The owner holds it as a member and hands it the ring list on every timer tick with
    setRings(), whether or not it is attached. Only when the background is switched on does the
    owner call attachTo(): the context then renders on its own thread, calling this renderer,
    and the owner asks for frames with getContext().triggerRepaint() (continuous repainting
    stays off). The owner's children are painted over the background by the context, so the
    owner paints nothing itself while attached.

    Threads: setRings() and getRings() from any thread; attachTo(), detach() and destruction on
    the message thread; the OpenGLRenderer callbacks with the context active, on its render
    thread (JUCE closes the context on the thread that detaches it, once rendering has
    stopped). Every OpenGL object here lives and dies with the context.
*/
class ShaderBackground  : public juce::OpenGLRenderer
{
public:
    /** The span the animation time wraps at (20 pi seconds): every time term of the shaders has
        a period dividing it, so the picture stays continuous, and the time stays small enough
        for the shaders' single-precision arithmetic.
    */
    static constexpr double kTimeWrapSeconds = 62.83185307179586;

    /** How much larger than the ring (radius) its disc is drawn. */
    static constexpr float kDiscScale = 1.1f;

    /** The time source, in seconds: the high-resolution counter. */
    static double highResolutionSeconds();

    /** Starts the animation clock now, with no rings and no OpenGL objects. Tests may hand in
        a clock of their own (seconds; called on the render thread).
    */
    explicit ShaderBackground (std::function<double()> secondsClock = highResolutionSeconds);

    /** Detaches the context (which closes it on its render thread) before anything is freed. */
    ~ShaderBackground() override;

    //==============================================================================
    /** Replaces the ring list (x, y and radius in the target's logical pixels). The old list
        is freed after the lock is released. Any thread; the lock is held only for the swap.
    */
    void setRings (juce::Array<RingGlow> newRings);

    /** A copy of the current ring list, taken under the lock. Any thread. */
    juce::Array<RingGlow> getRings() const;

    //==============================================================================
    /** Makes the component the drawing target and attaches the context to it (detaching it
        from any earlier one first). Message thread. The component must outlive the
        attachment: detach (or destroy this) before it goes.
    */
    void attachTo (juce::Component& component);

    /** Detaches the context, closing it on its render thread, and forgets the target. Does
        nothing when not attached. Message thread.
    */
    void detach();

    /** The context: for the owner's frame requests (triggerRepaint, isAttached) and for work
        on its render thread. Leave its component painting on and continuous repainting off:
        JUCE then holds the message-manager lock around each frame, and a frame reads the
        target's size.
    */
    juce::OpenGLContext& getContext() noexcept     { return context; }

    /** The compile and link errors of the programs built when the context was last created;
        empty when both built. A program that failed is not used: without the plasma the frame
        stays black, without the glow the rings are not drawn. Any thread.
    */
    juce::String getShaderErrors() const;

    //==============================================================================
    /** A program built from two stages, or no program and the error text. */
    struct BuiltProgram
    {
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        juce::String error;
    };

    /** Compiles the vertex stage, then (when that compiled) the fragment stage, then (when that
        compiled) links them. On failure the program is dropped and the error names the stage
        that failed. Render thread, with the context active.
    */
    static BuiltProgram buildProgram (const juce::OpenGLContext& glContext,
                                      const juce::String& vertexSource,
                                      const juce::String& fragmentSource);

    /** The source of one stage (an embedded shader file, ShaderData::plasma_frag and so on)
        with the lines shared by every stage in front.
    */
    static juce::String getStageSource (const char* stageData, int stageSize);

    //==============================================================================
    /** Builds both programs and uploads the unit quad. Render thread. */
    void newOpenGLContextCreated() override;

    /** Clears to opaque black, draws the plasma over the target and a disc behind each ring.
        Render thread.
    */
    void renderOpenGL() override;

    /** Deletes the quad buffer and both programs. */
    void openGLContextClosing() override;

private:
    //==============================================================================
    void copyRingsInto (juce::Array<RingGlow>& destination) const;
    void drawQuad (GLint positionAttribute) const;

    juce::Component* target = nullptr;
    juce::OpenGLContext context;

    std::unique_ptr<juce::OpenGLShaderProgram> plasmaProgram, glowProgram;
    GLint plasmaPosition = -1, glowPosition = -1;   // each program's "p" attribute
    GLuint quadBuffer = 0;

    const std::function<double()> clock;
    const double startSeconds;

    juce::CriticalSection ringLock;
    juce::Array<RingGlow> rings;        // guarded by ringLock
    juce::Array<RingGlow> frameRings;   // the render thread's copy for one frame

    juce::CriticalSection errorLock;
    juce::String shaderErrors;          // guarded by errorLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaderBackground)
};
