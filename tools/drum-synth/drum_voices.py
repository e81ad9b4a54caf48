"""Synthesis building blocks for the built-in drum samples.

Every function works on plain lists of floats at a given sample rate and draws its randomness
only from the random.Random it is handed, so a sample is fully determined by its recipe and seed.
Python standard library only.
"""

import math

TWO_PI = 2.0 * math.pi

# Partial frequencies (Hz) of the classic six-oscillator metallic source; each instrument detunes
# and scales them for its own colour.
METAL_PARTIALS = (205.3, 304.4, 369.6, 522.7, 540.0, 800.0)


# ==================================================================================================
# Sources

def silence(n):
    return [0.0] * n


def white_noise(rng, n):
    return [rng.uniform(-1.0, 1.0) for _ in range(n)]


def swept_sine(sr, n, f_start, f_end, sweep_seconds, phase=0.0):
    """Sine whose frequency glides exponentially from f_start to f_end."""
    out = [0.0] * n
    k = 1.0 / (sweep_seconds * sr) if sweep_seconds > 0 else 1.0e9
    for i in range(n):
        f = f_end + (f_start - f_end) * math.exp(-i * k)
        out[i] = math.sin(phase)
        phase += TWO_PI * f / sr
    return out


def square_partials(sr, n, freqs, rng):
    """Sum of square waves at the given frequencies, each starting at a random phase."""
    out = [0.0] * n
    for f in freqs:
        inc = f / sr
        ph = rng.random()
        for i in range(n):
            out[i] += 1.0 if ph < 0.5 else -1.0
            ph += inc
            if ph >= 1.0:
                ph -= 1.0
    scale = 1.0 / len(freqs)
    return [x * scale for x in out]


def metallic(sr, n, rng, base_scale=1.0, detune=0.01):
    """Detuned square partials: the raw material of hats and cymbals."""
    freqs = [f * base_scale * (1.0 + rng.uniform(-detune, detune)) for f in METAL_PARTIALS]
    return square_partials(sr, n, freqs, rng)


# ==================================================================================================
# Envelopes

def exp_decay(sr, n, seconds, hold=0.0):
    """1.0 for `hold` seconds, then exp(-t / seconds)."""
    h = int(hold * sr)
    k = 1.0 / (seconds * sr)
    return [1.0 if i < h else math.exp(-(i - h) * k) for i in range(n)]


def apply(signal, envelope):
    return [a * b for a, b in zip(signal, envelope)]


def mix(*weighted):
    """Sum of (gain, signal) pairs; the result is as long as the longest signal."""
    n = max(len(s) for _, s in weighted)
    out = [0.0] * n
    for g, s in weighted:
        for i, x in enumerate(s):
            out[i] += g * x
    return out


# ==================================================================================================
# Filters (RBJ biquads and one-poles)

def _biquad(x, b0, b1, b2, a0, a1, a2):
    b0 /= a0; b1 /= a0; b2 /= a0; a1 /= a0; a2 /= a0
    x1 = x2 = y1 = y2 = 0.0
    out = [0.0] * len(x)
    for i, v in enumerate(x):
        y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, v
        y2, y1 = y1, y
        out[i] = y
    return out


def _clamp_freq(sr, f):
    return min(f, 0.45 * sr)


def lowpass(sr, x, f, q=0.707):
    w = TWO_PI * _clamp_freq(sr, f) / sr
    c, a = math.cos(w), math.sin(w) / (2.0 * q)
    return _biquad(x, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a)


def highpass(sr, x, f, q=0.707):
    w = TWO_PI * _clamp_freq(sr, f) / sr
    c, a = math.cos(w), math.sin(w) / (2.0 * q)
    return _biquad(x, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a)


def bandpass(sr, x, f, q=1.0):
    """Constant 0 dB peak gain band-pass."""
    w = TWO_PI * _clamp_freq(sr, f) / sr
    c, a = math.cos(w), math.sin(w) / (2.0 * q)
    return _biquad(x, a, 0.0, -a, 1 + a, -2 * c, 1 - a)


def dc_block(x, coefficient=0.9995):
    out = [0.0] * len(x)
    px = py = 0.0
    for i, v in enumerate(x):
        py = v - px + coefficient * py
        px = v
        out[i] = py
    return out


# ==================================================================================================
# Colour

def drive(x, amount):
    """tanh saturation, normalised so that small signals keep their level."""
    if amount <= 0:
        return list(x)
    return [math.tanh(v * amount) / amount for v in x]


def crush(x, bits, hold=1):
    """Sample-and-hold by `hold` frames and quantisation to `bits` (of a +-1 range)."""
    step = 2.0 / (1 << bits)
    out = [0.0] * len(x)
    held = 0.0
    for i, v in enumerate(x):
        if i % hold == 0:
            held = round(v / step) * step
        out[i] = held
    return out


# ==================================================================================================
# Instruments. Each returns a mono list of floats, roughly normalised; levels are set later.

def kick(sr, rng, n, f_start=150.0, f_end=50.0, sweep=0.03, decay=0.3, click=0.5,
         click_freq=3500.0, amount=1.5, hold=0.0):
    body = apply(swept_sine(sr, n, f_start, f_end, sweep), exp_decay(sr, n, decay, hold))
    burst_len = min(n, int(0.006 * sr))
    burst = bandpass(sr, white_noise(rng, burst_len), click_freq, 0.8)
    burst = apply(burst, exp_decay(sr, burst_len, 0.0015))
    return drive(mix((1.0, body), (click * 2.5, burst)), amount)


def bass_808(sr, rng, n, freq, decay, amount, glide=1.0, glide_time=0.02, hold=0.0, click=0.0):
    body = swept_sine(sr, n, freq * glide, freq, glide_time)
    body = apply(body, exp_decay(sr, n, decay, hold))
    if click > 0:
        burst_len = min(n, int(0.004 * sr))
        burst = apply(highpass(sr, white_noise(rng, burst_len), 2000.0), exp_decay(sr, burst_len, 0.001))
        body = mix((1.0, body), (click, burst))
    return lowpass(sr, drive(body, amount), 2500.0)


def snare(sr, rng, n, tone=185.0, tone2=330.0, tone_decay=0.05, noise_decay=0.11,
          noise_low=1200.0, noise_high=9000.0, tone_level=0.7, noise_level=1.0, amount=1.2):
    t1 = swept_sine(sr, n, tone * 1.4, tone, 0.01)
    t2 = swept_sine(sr, n, tone2 * 1.2, tone2, 0.01)
    body = apply(mix((1.0, t1), (0.5, t2)), exp_decay(sr, n, tone_decay))
    noise = white_noise(rng, n)
    noise = lowpass(sr, highpass(sr, noise, noise_low), noise_high)
    noise = apply(noise, exp_decay(sr, n, noise_decay))
    return drive(mix((tone_level, body), (noise_level * 1.6, noise)), amount)


def clap(sr, rng, n, bursts=4, spacing=0.011, centre=1200.0, q=1.3, tail=0.14, burst_decay=0.004):
    noise = white_noise(rng, n)
    env = [0.0] * n
    for b in range(bursts):
        start = int(b * spacing * sr * (1.0 + rng.uniform(-0.15, 0.15)))
        last = b == bursts - 1
        k = 1.0 / ((tail if last else burst_decay) * sr)
        for i in range(start, n):
            env[i] = max(env[i], math.exp(-(i - start) * k))
    return bandpass(sr, apply(noise, env), centre, q)


def hat(sr, rng, n, decay, hp=7000.0, base_scale=1.0, noise_level=0.35, bright=11000.0):
    metal = metallic(sr, n, rng, base_scale)
    noise = white_noise(rng, n)
    src = mix((1.0, metal), (noise_level, noise))
    src = highpass(sr, highpass(sr, src, hp), hp)
    src = lowpass(sr, src, bright)
    return apply(src, exp_decay(sr, n, decay))


def cymbal(sr, rng, n, decay, hp=4500.0, base_scale=1.0, noise_level=0.6, swell=0.0):
    """Crash-like: metal plus noise, a longer decay and optional slow swell in the first moments."""
    metal = mix((1.0, metallic(sr, n, rng, base_scale, 0.02)),
                (0.8, metallic(sr, n, rng, base_scale * 1.47, 0.02)))
    src = mix((1.0, metal), (noise_level, white_noise(rng, n)))
    src = highpass(sr, highpass(sr, src, hp), hp * 0.8)
    env = exp_decay(sr, n, decay)
    if swell > 0:
        s = exp_decay(sr, n, swell)
        env = [e * (1.0 - 0.5 * w) for e, w in zip(env, s)]
    return apply(src, env)


def ride(sr, rng, n, decay, base_scale=1.6, bell=0.5):
    metal = metallic(sr, n, rng, base_scale, 0.005)
    ping = bandpass(sr, metal, 5200.0, 2.0)
    bell_tone = apply(mix((1.0, swept_sine(sr, n, 720.0 * base_scale, 720.0 * base_scale, 0.0)),
                          (0.6, swept_sine(sr, n, 1085.0 * base_scale, 1085.0 * base_scale, 0.0))),
                      exp_decay(sr, n, decay * 0.4))
    wash = highpass(sr, white_noise(rng, n), 6000.0)
    src = mix((1.0, highpass(sr, ping, 2500.0)), (bell, bell_tone), (0.25, wash))
    return apply(src, exp_decay(sr, n, decay))


def tom(sr, rng, n, freq, decay, bend=1.6, noise_level=0.15):
    body = apply(swept_sine(sr, n, freq * bend, freq, 0.04), exp_decay(sr, n, decay))
    hit_len = min(n, int(0.02 * sr))
    hit = apply(bandpass(sr, white_noise(rng, hit_len), freq * 8.0, 1.0), exp_decay(sr, hit_len, 0.004))
    return drive(mix((1.0, body), (noise_level * 3.0, hit)), 1.3)


def rim(sr, rng, n, freq=1700.0, decay=0.012):
    env = exp_decay(sr, n, decay)
    tone = mix((1.0, swept_sine(sr, n, freq, freq, 0.0)),
               (0.6, swept_sine(sr, n, freq * 0.32, freq * 0.32, 0.0)))
    click = highpass(sr, white_noise(rng, n), 3000.0)
    return apply(mix((1.0, tone), (0.5, click)), env)


def cowbell(sr, rng, n, f1=587.0, f2=845.0, decay=0.22):
    src = square_partials(sr, n, (f1, f2), rng)
    src = bandpass(sr, src, 1800.0, 0.9)
    fast = exp_decay(sr, n, 0.03)
    slow = exp_decay(sr, n, decay)
    return apply(src, [0.7 * a + 0.3 * b for a, b in zip(fast, slow)])


def shaker(sr, rng, n, decay=0.035, attack=0.008, centre=7000.0, q=0.9):
    """Maraca and shaker: band-passed noise with a soft attack."""
    noise = bandpass(sr, white_noise(rng, n), centre, q)
    a = max(1, int(attack * sr))
    env = exp_decay(sr, n, decay, attack)
    env = [e * min(1.0, i / a) for i, e in enumerate(env)]
    return apply(noise, env)


def tambourine(sr, rng, n, decay=0.12):
    jingles = hat(sr, rng, n, decay, hp=5500.0, base_scale=3.1, noise_level=0.8)
    return mix((1.0, jingles), (0.6, shaker(sr, rng, n, 0.03, 0.002, 9000.0, 1.2)))


def clave(sr, rng, n, freq=2500.0, decay=0.025):
    body = apply(swept_sine(sr, n, freq, freq, 0.0), exp_decay(sr, n, decay))
    tick = apply(highpass(sr, white_noise(rng, n), 4000.0), exp_decay(sr, n, 0.002))
    return mix((1.0, body), (0.3, tick))


def conga(sr, rng, n, freq=330.0, decay=0.12):
    body = apply(swept_sine(sr, n, freq * 1.25, freq, 0.015), exp_decay(sr, n, decay))
    slap = apply(bandpass(sr, white_noise(rng, n), 2500.0, 1.5), exp_decay(sr, n, 0.006))
    return mix((1.0, body), (0.8, slap))
