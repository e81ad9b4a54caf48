/*
 * Draws an animated OpenGL backdrop: a full-window plasma with a blended, tinted disc for each
 * ring. Any thread hands the ring list over through setRings() under ringLock. Each frame, the
 * render thread copies that list into frameRings. On context creation the render thread builds
 * both programs and the quad buffer, and on closing it deletes them. Shader errors pass to other
 * threads under errorLock. attachTo() and detach() change the target only while the render thread
 * is stopped.
 */
#include "ui/views/ShaderBackground.h"

#include "ShaderData.h"

#include <cmath>

using namespace juce::gl;

namespace
{
    // The unit quad as a triangle strip of 2-float corners.
    constexpr GLfloat kUnitQuad[] = { -1.0f, -1.0f,   1.0f, -1.0f,   -1.0f, 1.0f,   1.0f, 1.0f };

    GLint findPositionAttribute (const juce::OpenGLShaderProgram* program)
    {
        // glGetAttribLocation also gives -1 when "p" is not an active attribute, so drawQuad()
        // skips the draw in either case.
        return program != nullptr ? glGetAttribLocation (program->getProgramID(), "p") : -1;
    }
}

//==============================================================================
double ShaderBackground::highResolutionSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// startSeconds may call clock() here because clock is declared, and so initialised, before it.
ShaderBackground::ShaderBackground (std::function<double()> secondsClock)
    : clock (std::move (secondsClock)),
      startSeconds (clock())
{
}

ShaderBackground::~ShaderBackground()
{
    // The render thread must be stopped, and the programs and buffer deleted on it, while every
    // member is still alive.
    detach();
}

//==============================================================================
void ShaderBackground::setRings (juce::Array<RingGlow> newRings)
{
    {
        const juce::ScopedLock sl (ringLock);
        // Swapping exchanges storage without allocating, which keeps the lock short.
        rings.swapWith (newRings);
    }

    // newRings now holds the old list, freed here, outside the lock.
}

juce::Array<RingGlow> ShaderBackground::getRings() const
{
    juce::Array<RingGlow> copy;
    copyRingsInto (copy);
    return copy;
}

void ShaderBackground::copyRingsInto (juce::Array<RingGlow>& destination) const
{
    const juce::ScopedLock sl (ringLock);
    // clearQuick keeps the destination's allocation for reuse.
    destination.clearQuick();
    destination.addArray (rings);
}

//==============================================================================
void ShaderBackground::attachTo (juce::Component& component)
{
    // Stops any render thread before target changes.
    detach();

    // The render thread is stopped here, so the target can change without a lock.
    target = &component;
    // The renderer is set before attaching, so the context finds it when it is created.
    context.setRenderer (this);
    context.attachTo (component);
}

void ShaderBackground::detach()
{
    context.detach();
    target = nullptr;
}

juce::String ShaderBackground::getShaderErrors() const
{
    const juce::ScopedLock sl (errorLock);
    return shaderErrors;
}

//==============================================================================
ShaderBackground::BuiltProgram ShaderBackground::buildProgram (const juce::OpenGLContext& glContext,
                                                               const juce::String& vertexSource,
                                                               const juce::String& fragmentSource)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (glContext);

    // Each early return destroys the partly built program through its unique_ptr.
    if (! program->addVertexShader (vertexSource))
        return { nullptr, "vertex stage: " + program->getLastError() };

    if (! program->addFragmentShader (fragmentSource))
        return { nullptr, "fragment stage: " + program->getLastError() };

    if (! program->link())
        return { nullptr, "link: " + program->getLastError() };

    return { std::move (program), {} };
}

juce::String ShaderBackground::getStageSource (const char* stageData, int stageSize)
{
    // The newline makes the stage's first line start on a line of its own after the common text.
    return juce::String::fromUTF8 (ShaderData::common_glsl, ShaderData::common_glslSize)
         + "\n" + juce::String::fromUTF8 (stageData, stageSize);
}

//==============================================================================
void ShaderBackground::newOpenGLContextCreated()
{
    // The two programs are built independently, so one failing does not stop the other.
    auto plasma = buildProgram (context,
                                getStageSource (ShaderData::fullscreen_vert, ShaderData::fullscreen_vertSize),
                                getStageSource (ShaderData::plasma_frag, ShaderData::plasma_fragSize));
    auto glow = buildProgram (context,
                              getStageSource (ShaderData::ring_vert, ShaderData::ring_vertSize),
                              getStageSource (ShaderData::glow_frag, ShaderData::glow_fragSize));

    // A failed build leaves its program null, which renderOpenGL() checks.
    plasmaProgram = std::move (plasma.program);
    glowProgram = std::move (glow.program);
    plasmaPosition = findPositionAttribute (plasmaProgram.get());
    glowPosition = findPositionAttribute (glowProgram.get());

    {
        // Built outside the lock. An empty result overwrites errors from an earlier context.
        juce::String errors;

        if (plasma.error.isNotEmpty())
            errors << "plasma program, " << plasma.error << "\n";

        if (glow.error.isNotEmpty())
            errors << "glow program, " << glow.error << "\n";

        const juce::ScopedLock sl (errorLock);
        shaderErrors = errors;
    }

    // A buffer that already exists is reused and refilled.
    if (quadBuffer == 0)
        glGenBuffers (1, &quadBuffer);

    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    // Eight floats, four corners, in 32 bytes.
    glBufferData (GL_ARRAY_BUFFER, sizeof (kUnitQuad), kUnitQuad, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void ShaderBackground::renderOpenGL()
{
    // Clears before the early return, so a missing plasma or target leaves the frame black.
    juce::OpenGLHelpers::clear (juce::Colours::black);

    if (plasmaProgram == nullptr || target == nullptr)
        return;

    // While the context paints components it holds the message-manager lock around this
    // call, so the target's size can be read here.
    const auto scale = (float) context.getRenderingScale();
    // Physical pixels: an 800 x 600 target at scale 2 gives 1600 x 1200.
    const auto width = (float) target->getWidth() * scale;
    const auto height = (float) target->getHeight() * scale;
    // After 100 s, time is 100 - 62.83 = 37.17.
    const auto time = (float) std::fmod (clock() - startSeconds, kTimeWrapSeconds);

    // drawQuad() reads vertices at offset 0 of whichever buffer is bound, so the buffer is bound
    // once for both programs.
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);

    plasmaProgram->use();
    plasmaProgram->setUniform ("resolution", width, height);
    plasmaProgram->setUniform ("time", time);
    drawQuad (plasmaPosition);

    // The frame's copy keeps its storage from frame to frame, so this rarely allocates.
    copyRingsInto (frameRings);

    if (glowProgram != nullptr && ! frameRings.isEmpty())
    {
        // Blending is enabled only for the discs; the plasma is drawn opaque.
        glEnable (GL_BLEND);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        glowProgram->use();
        glowProgram->setUniform ("resolution", width, height);
        glowProgram->setUniform ("time", time);

        for (const auto& ring : frameRings)
        {
            // Alpha is ignored; only the red, green and blue values reach the tint uniform.
            const auto colour = juce::Colour (ring.argb);

            // OpenGL's pixels count upwards from the bottom of the frame.
            glowProgram->setUniform ("circleCentre", ring.x * scale, height - ring.y * scale);
            // A ring radius of 40 at scale 2 gives 40 x 2 x 1.1 = 88.
            glowProgram->setUniform ("circleRadius", ring.radius * scale * kDiscScale);
            glowProgram->setUniform ("tint", colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue());
            drawQuad (glowPosition);
        }

        glDisable (GL_BLEND);
    }

    // Unbinds so that later drawing by the context starts from no program and no buffer.
    glUseProgram (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void ShaderBackground::openGLContextClosing()
{
    if (quadBuffer != 0)
        glDeleteBuffers (1, &quadBuffer);

    quadBuffer = 0;
    plasmaProgram.reset();
    glowProgram.reset();
    // -1 makes drawQuad() do nothing until the next context builds the programs again.
    plasmaPosition = glowPosition = -1;
}

//==============================================================================
void ShaderBackground::drawQuad (GLint positionAttribute) const
{
    if (positionAttribute < 0)
        return;

    const auto attribute = (GLuint) positionAttribute;
    glEnableVertexAttribArray (attribute);
    // Two tightly packed floats per vertex, read from offset 0 of the bound buffer.
    glVertexAttribPointer (attribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The four strip vertices form two triangles covering the quad.
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    // Disabled again so later draws do not read this attribute.
    glDisableVertexAttribArray (attribute);
}
