#version 120

// Put in front of every stage of the background's programs.

// A smooth step from 0 at e0 to 1 at e1 (3u^2 - 2u^3). Written here rather than taken from GLSL,
// whose smoothstep is undefined when e0 >= e1: the stages use reversed edges for falling steps.
float smoothStep (float e0, float e1, float x)
{
    float u = clamp ((x - e0) / (e1 - e0), 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}
