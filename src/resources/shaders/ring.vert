// Places the unit quad over one ring's circle: its bounding square, in physical pixels.
attribute vec2 p;

uniform vec2 resolution;        // frame size in physical pixels
uniform vec2 circleCentre;      // physical pixels, y upwards
uniform float circleRadius;     // physical pixels

void main()
{
    vec2 corner = circleCentre + p * circleRadius;
    gl_Position = vec4 (corner / resolution * 2.0 - 1.0, 0.0, 1.0);
}
