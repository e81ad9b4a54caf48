// The unit quad's corners are already clip-space positions, so the quad covers the frame.
attribute vec2 p;

void main()
{
    gl_Position = vec4 (p, 0.0, 1.0);
}
