// A slowly moving dark plasma over the whole frame, with a violet and a teal bloom and a
// vignette. Every time term has a period dividing 20 pi, the span the time wraps at.
uniform vec2 resolution;    // frame size in physical pixels
uniform float time;         // seconds, in [0, 20 pi)

void main()
{
    vec2 u = gl_FragCoord.xy / resolution;
    vec2 m = u - 0.5;
    m.x *= resolution.x / max (resolution.y, 1.0);

    float v = sin (3.0 * u.x + 0.3 * time)
            + sin (3.0 * u.y + 0.4 * time)
            + sin (2.5 * (u.x + u.y) + 0.2 * time);
    float warp = 0.5 + 0.5 * sin (0.1 * time + sin (1.5 * m.x + 1.2 * m.y + 0.1 * time));

    vec3 dark        = vec3 (0.013, 0.018, 0.038);
    vec3 lift        = vec3 (0.125, 0.150, 0.225);
    vec3 highlight   = vec3 (0.250, 0.275, 0.405);
    vec3 violetBloom = vec3 (0.300, 0.180, 0.380);
    vec3 tealBloom   = vec3 (0.090, 0.300, 0.360);

    float t1 = 0.5 + 0.5 * sin (v);
    vec3 colour = mix (dark, lift, t1);
    colour = mix (colour, highlight, t1 * warp * 0.62);
    colour = mix (colour, violetBloom, smoothStep (0.72, 1.0, warp) * t1 * 0.28);

    float warp2 = 0.5 + 0.5 * sin (0.2 * time + 1.8 * m.y - 1.1 * m.x);
    colour = mix (colour, tealBloom, smoothStep (0.74, 1.0, warp2) * (1.0 - t1) * 0.22);

    colour *= 0.80 + 0.20 * smoothStep (1.25, 0.35, length (m));

    gl_FragColor = vec4 (colour, 1.0);
}
