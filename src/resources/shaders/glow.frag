// A disc on the card panel's colour behind one track ring: a pulsing tinted centre, a faint
// haze and a bright rim with a hotspot running round it, and a 2.5 px soft outer edge. The disc
// is opaque inside, so the plasma never shows through a card's ring cut-out.
uniform float time;             // seconds, in [0, 20 pi)
uniform vec2 circleCentre;      // physical pixels, y upwards
uniform float circleRadius;     // physical pixels
uniform vec3 tint;              // the track's state colour, 0..1

void main()
{
    vec2 r = gl_FragCoord.xy - circleCentre;
    float d = length (r);
    float mask = smoothStep (circleRadius, circleRadius - 2.5, d);

    if (mask <= 0.0)
        discard;

    float q = d / circleRadius;

    // atan (0, 0) is undefined in GLSL; the pixel exactly at the centre takes angle 0.
    float a = d > 0.0 ? atan (r.y, r.x) : 0.0;

    float pulse = 0.74 + 0.26 * sin (1.7 * time);
    float hotspot = 0.5 + 0.5 * sin (1.2 * a - time);

    float centre = (1.0 - smoothStep (0.0, 0.68, q)) * 0.45;
    float haze = smoothStep (0.58, 0.76, q) * (1.0 - smoothStep (0.94, 1.0, q));
    float edge = smoothStep (0.81, 0.91, q) * (1.0 - smoothStep (0.965, 1.0, q));
    float glow = centre * pulse + 0.035 * haze + edge * (0.05 + 0.03 * hotspot);

    vec3 panel = vec3 (0.078, 0.098, 0.139);
    vec3 colour = mix (panel, mix (0.52 * tint, 1.08 * tint, edge), clamp (glow, 0.0, 1.0));

    gl_FragColor = vec4 (colour, mask);
}
