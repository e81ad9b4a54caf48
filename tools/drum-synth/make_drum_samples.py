#!/usr/bin/env python3
"""Generates the 80 one-shot WAV files of the five built-in drum kits.

    make_drum_samples.py OUTPUT_FOLDER

writes <code>_pNN.wav for kit codes ht (Hard Trap), bn (Bounce), sv (Soulful Vintage), fk (Funk)
and dh (Deep House), pads 00 to 15. The output is deterministic: every pad draws its noise from
a random.Random seeded with the CRC-32 of its file name, and the files carry no time stamps, so
running the script again reproduces the committed files byte for byte.

Every file is 16-bit PCM with its kit's channel count and rate, peaks at -1 dBFS, has its DC
removed, and starts and ends at silence through short raised-cosine fades.
Python standard library only.
"""

import array
import math
import os
import random
import sys
import wave
import zlib

sys.dont_write_bytecode = True     # keep the source folder free of caches
import drum_voices as dv

PEAK_DBFS = -1.0
ATTACK_SECONDS = 0.001

# Early reflections (delay in seconds, gain left, gain right) that give the stereo kits their room.
FUNK_ROOM = ((0.0071, 0.22, 0.0), (0.0113, 0.0, 0.20), (0.0167, 0.14, 0.08), (0.0229, 0.06, 0.15))
HOUSE_ROOM = ((0.0131, 0.28, 0.05), (0.0197, 0.04, 0.26), (0.0293, 0.20, 0.10),
              (0.0411, 0.08, 0.18), (0.0557, 0.12, 0.06))


class Pad:
    def __init__(self, name, seconds, make, pan=0.0, attack=ATTACK_SECONDS):
        self.name, self.seconds, self.make, self.pan, self.attack = name, seconds, make, pan, attack


class Kit:
    def __init__(self, code, name, rate, channels, pads, colour=None, room=None):
        assert len(pads) == 16
        self.code, self.name, self.rate, self.channels = code, name, rate, channels
        self.pads, self.colour, self.room = pads, colour, room


# ==================================================================================================
# The kits. Lambdas take (sample rate, random generator, frame count).

HARD_TRAP = Kit("ht", "Hard Trap", 44100, 1, [
    Pad("Hat", 0.14, lambda sr, r, n: dv.hat(sr, r, n, 0.025, hp=8000.0)),
    Pad("Hat 2", 0.16, lambda sr, r, n: dv.hat(sr, r, n, 0.03, hp=6500.0, base_scale=1.18, noise_level=0.6)),
    Pad("Open Hat", 0.7, lambda sr, r, n: dv.hat(sr, r, n, 0.13, hp=7000.0)),
    Pad("Cymbal", 1.8, lambda sr, r, n: dv.cymbal(sr, r, n, 0.35, hp=5000.0)),
    Pad("Cymbal 2", 1.3, lambda sr, r, n: dv.cymbal(sr, r, n, 0.25, hp=6500.0, base_scale=1.3, noise_level=0.9)),
    Pad("Cowbell", 0.5, lambda sr, r, n: dv.cowbell(sr, r, n, 587.0, 845.0, 0.1)),
    Pad("Rim", 0.13, lambda sr, r, n: dv.rim(sr, r, n, 1700.0, 0.012)),
    Pad("Low Tom", 0.8, lambda sr, r, n: dv.tom(sr, r, n, 95.0, 0.16)),
    Pad("Clap", 0.5, lambda sr, r, n: dv.clap(sr, r, n, 4, 0.011, 1200.0, 1.3, 0.09)),
    Pad("Clap 2", 0.4, lambda sr, r, n: dv.clap(sr, r, n, 3, 0.014, 1700.0, 1.8, 0.07)),
    Pad("Snare", 0.35, lambda sr, r, n: dv.snare(sr, r, n, 200.0, noise_decay=0.065, amount=1.8)),
    Pad("Snare 2", 0.3, lambda sr, r, n: dv.snare(sr, r, n, 240.0, 400.0, noise_decay=0.05, noise_low=2500.0,
                                                  amount=2.5)),
    Pad("Kick", 0.6, lambda sr, r, n: dv.kick(sr, r, n, 170.0, 52.0, 0.025, 0.12, click=0.7, amount=2.2)),
    Pad("Kick 2", 0.45, lambda sr, r, n: dv.kick(sr, r, n, 220.0, 60.0, 0.018, 0.09, click=0.9, amount=3.0)),
    Pad("808", 2.0, lambda sr, r, n: dv.bass_808(sr, r, n, 49.0, 0.45, 2.0, glide=1.5, hold=0.05), attack=0.003),
    Pad("808 Sub", 2.0, lambda sr, r, n: dv.bass_808(sr, r, n, 41.0, 0.42, 0.6, hold=0.12), attack=0.005),
])

BOUNCE = Kit("bn", "Bounce", 44100, 1, [
    Pad("Hat", 0.13, lambda sr, r, n: dv.hat(sr, r, n, 0.022, hp=9000.0, base_scale=1.1)),
    Pad("Open Hat", 0.6, lambda sr, r, n: dv.hat(sr, r, n, 0.11, hp=7500.0, base_scale=1.1)),
    Pad("Cymbal", 1.8, lambda sr, r, n: dv.cymbal(sr, r, n, 0.33, hp=5500.0, base_scale=1.1)),
    Pad("808 Round", 1.5, lambda sr, r, n: dv.bass_808(sr, r, n, 52.0, 0.3, 1.4, glide=1.3, glide_time=0.015),
        attack=0.003),
    Pad("Low Tom", 0.7, lambda sr, r, n: dv.tom(sr, r, n, 110.0, 0.14)),
    Pad("High Tom", 0.5, lambda sr, r, n: dv.tom(sr, r, n, 200.0, 0.1)),
    Pad("Tom", 0.6, lambda sr, r, n: dv.tom(sr, r, n, 150.0, 0.12)),
    Pad("Clap 2", 0.4, lambda sr, r, n: dv.clap(sr, r, n, 3, 0.009, 1500.0, 1.5, 0.07)),
    Pad("Snare", 0.4, lambda sr, r, n: dv.snare(sr, r, n, 210.0, noise_decay=0.075, noise_low=900.0)),
    Pad("Snare 2", 0.3, lambda sr, r, n: dv.snare(sr, r, n, 260.0, 430.0, tone_decay=0.03, noise_decay=0.05,
                                                  noise_low=3000.0, amount=1.6)),
    Pad("Snare 3", 0.45, lambda sr, r, n: dv.snare(sr, r, n, 175.0, 290.0, tone_decay=0.07, noise_decay=0.085,
                                                   tone_level=1.0, noise_level=0.6)),
    Pad("Clap", 0.55, lambda sr, r, n: dv.clap(sr, r, n, 5, 0.008, 1000.0, 1.1, 0.1)),
    Pad("Kick", 0.65, lambda sr, r, n: dv.kick(sr, r, n, 140.0, 55.0, 0.04, 0.13, click=0.4, amount=1.6)),
    Pad("Kick 2", 0.5, lambda sr, r, n: dv.kick(sr, r, n, 190.0, 65.0, 0.02, 0.1, click=0.6, click_freq=5000.0,
                                                amount=2.0)),
    Pad("808 Long", 2.6, lambda sr, r, n: dv.bass_808(sr, r, n, 46.0, 0.5, 1.2, glide=1.2, hold=0.2), attack=0.003),
    Pad("808 Punch", 1.0, lambda sr, r, n: dv.bass_808(sr, r, n, 55.0, 0.2, 3.5, glide=2.8, glide_time=0.03,
                                                      click=0.6)),
])


def vintage_colour(sr, x):
    """The lo-fi treatment of "Soulful Vintage": dull top, warm saturation."""
    return dv.drive(dv.lowpass(sr, x, 6500.0), 1.5)


SOULFUL_VINTAGE = Kit("sv", "Soulful Vintage", 22050, 1, [
    Pad("Hat", 0.14, lambda sr, r, n: dv.hat(sr, r, n, 0.025, hp=6000.0, bright=9000.0)),
    Pad("Hat 2", 0.18, lambda sr, r, n: dv.hat(sr, r, n, 0.035, hp=5000.0, base_scale=0.9, noise_level=0.8)),
    Pad("Open Hat", 0.6, lambda sr, r, n: dv.hat(sr, r, n, 0.11, hp=5500.0)),
    Pad("Cymbal", 1.8, lambda sr, r, n: dv.cymbal(sr, r, n, 0.33, hp=4000.0)),
    Pad("Maraca", 0.15, lambda sr, r, n: dv.shaker(sr, r, n, 0.025, 0.008, 6000.0)),
    Pad("High Tom", 0.55, lambda sr, r, n: dv.tom(sr, r, n, 180.0, 0.11, noise_level=0.25)),
    Pad("Low Tom", 0.8, lambda sr, r, n: dv.tom(sr, r, n, 100.0, 0.16, noise_level=0.25)),
    Pad("Clap", 0.5, lambda sr, r, n: dv.clap(sr, r, n, 4, 0.012, 1100.0, 1.0, 0.09)),
    Pad("Clap 2", 0.4, lambda sr, r, n: dv.clap(sr, r, n, 3, 0.015, 1500.0, 1.4, 0.07)),
    Pad("Snare", 0.45, lambda sr, r, n: dv.snare(sr, r, n, 180.0, 310.0, tone_decay=0.07, noise_decay=0.085,
                                                 noise_low=700.0, noise_high=6000.0)),
    Pad("Snare 2", 0.35, lambda sr, r, n: dv.snare(sr, r, n, 220.0, 360.0, tone_decay=0.04, noise_decay=0.06,
                                                   noise_low=1500.0, noise_high=7000.0, amount=2.0)),
    Pad("Snare 3", 0.5, lambda sr, r, n: dv.snare(sr, r, n, 165.0, 280.0, tone_decay=0.08, noise_decay=0.095,
                                                  noise_low=500.0, noise_high=5000.0, tone_level=1.0,
                                                  noise_level=0.8)),
    Pad("Kick", 0.6, lambda sr, r, n: dv.kick(sr, r, n, 120.0, 50.0, 0.045, 0.12, click=0.3, click_freq=2000.0,
                                              amount=1.8)),
    Pad("Kick 2", 0.5, lambda sr, r, n: dv.kick(sr, r, n, 160.0, 58.0, 0.03, 0.1, click=0.5, click_freq=2500.0,
                                                amount=2.5)),
    Pad("Kick 3", 0.7, lambda sr, r, n: dv.kick(sr, r, n, 100.0, 45.0, 0.06, 0.13, click=0.2, click_freq=1500.0,
                                                amount=1.3, hold=0.03)),
    Pad("808", 1.8, lambda sr, r, n: dv.bass_808(sr, r, n, 47.0, 0.38, 1.8, glide=1.4), attack=0.003),
], colour=vintage_colour)

FUNK = Kit("fk", "Funk", 44100, 2, [
    Pad("Perc 1", 0.4, lambda sr, r, n: dv.tambourine(sr, r, n, 0.075), pan=0.4),
    Pad("Perc 2", 0.45, lambda sr, r, n: dv.cowbell(sr, r, n, 560.0, 800.0, 0.09), pan=-0.3),
    Pad("Perc 3", 0.2, lambda sr, r, n: dv.shaker(sr, r, n, 0.03, 0.006, 7500.0), pan=0.5),
    Pad("Perc 4", 0.2, lambda sr, r, n: dv.clave(sr, r, n, 2500.0, 0.025), pan=-0.5),
    Pad("Hi Tom", 0.6, lambda sr, r, n: dv.tom(sr, r, n, 210.0, 0.12), pan=-0.4),
    Pad("Mid Tom", 0.7, lambda sr, r, n: dv.tom(sr, r, n, 160.0, 0.14)),
    Pad("Lo Tom", 0.85, lambda sr, r, n: dv.tom(sr, r, n, 115.0, 0.17), pan=0.4),
    Pad("Crash", 2.4, lambda sr, r, n: dv.cymbal(sr, r, n, 0.48, hp=4000.0, swell=0.02), pan=-0.2),
    Pad("Kick 2", 0.45, lambda sr, r, n: dv.kick(sr, r, n, 130.0, 58.0, 0.03, 0.09, click=0.8, click_freq=4000.0,
                                                 amount=1.3)),
    Pad("Rim", 0.14, lambda sr, r, n: dv.rim(sr, r, n, 1900.0, 0.01), pan=0.15),
    Pad("Pedal Hat", 0.2, lambda sr, r, n: dv.hat(sr, r, n, 0.035, hp=5500.0, base_scale=0.95, bright=9000.0),
        pan=0.3),
    Pad("Ride", 1.8, lambda sr, r, n: dv.ride(sr, r, n, 0.38, bell=0.2), pan=0.35),
    Pad("Kick", 0.5, lambda sr, r, n: dv.kick(sr, r, n, 110.0, 55.0, 0.035, 0.1, click=0.6, click_freq=3000.0,
                                              amount=1.2)),
    Pad("Snare", 0.45, lambda sr, r, n: dv.snare(sr, r, n, 195.0, 340.0, tone_decay=0.06, noise_decay=0.085,
                                                 noise_low=1000.0), pan=0.05),
    Pad("Hat", 0.15, lambda sr, r, n: dv.hat(sr, r, n, 0.027, hp=7000.0, base_scale=0.95), pan=0.3),
    Pad("Open Hat", 0.75, lambda sr, r, n: dv.hat(sr, r, n, 0.14, hp=6500.0, base_scale=0.95), pan=0.3),
], room=FUNK_ROOM)

DEEP_HOUSE = Kit("dh", "Deep House", 44100, 2, [
    Pad("Perc 1", 0.4, lambda sr, r, n: dv.conga(sr, r, n, 330.0, 0.08), pan=-0.45),
    Pad("Perc 2", 0.5, lambda sr, r, n: dv.conga(sr, r, n, 220.0, 0.1), pan=0.45),
    Pad("Perc 3", 0.25, lambda sr, r, n: dv.shaker(sr, r, n, 0.035, 0.012, 8000.0, 1.1), pan=0.6),
    Pad("Perc 4", 0.25, lambda sr, r, n: dv.clave(sr, r, n, 1900.0, 0.04), pan=-0.6),
    Pad("Hi Tom", 0.8, lambda sr, r, n: dv.tom(sr, r, n, 180.0, 0.16, bend=1.3, noise_level=0.05), pan=-0.35),
    Pad("Mid Tom", 0.9, lambda sr, r, n: dv.tom(sr, r, n, 135.0, 0.18, bend=1.3, noise_level=0.05)),
    Pad("Lo Tom", 1.1, lambda sr, r, n: dv.tom(sr, r, n, 95.0, 0.22, bend=1.3, noise_level=0.05), pan=0.35),
    Pad("Crash", 2.6, lambda sr, r, n: dv.cymbal(sr, r, n, 0.52, hp=5000.0, base_scale=1.2, noise_level=0.8),
        pan=0.1),
    Pad("Kick 2", 0.7, lambda sr, r, n: dv.kick(sr, r, n, 160.0, 52.0, 0.02, 0.13, click=0.3, amount=1.8,
                                                hold=0.02)),
    Pad("Rim", 0.15, lambda sr, r, n: dv.rim(sr, r, n, 1500.0, 0.015), pan=-0.2),
    Pad("Pedal Hat", 0.13, lambda sr, r, n: dv.hat(sr, r, n, 0.022, hp=8000.0, base_scale=1.2), pan=0.4),
    Pad("Ride", 2.0, lambda sr, r, n: dv.ride(sr, r, n, 0.42, base_scale=1.8, bell=0.3), pan=-0.3),
    Pad("Kick", 0.8, lambda sr, r, n: dv.kick(sr, r, n, 120.0, 46.0, 0.045, 0.15, click=0.35, click_freq=2500.0,
                                              amount=1.5, hold=0.03)),
    Pad("Snare", 0.5, lambda sr, r, n: dv.snare(sr, r, n, 170.0, 280.0, tone_decay=0.08, noise_decay=0.095,
                                                noise_low=700.0, noise_high=7000.0, tone_level=0.9,
                                                noise_level=0.9, amount=1.1)),
    Pad("Hat", 0.16, lambda sr, r, n: dv.hat(sr, r, n, 0.03, hp=8500.0, base_scale=1.2, noise_level=0.5), pan=0.4),
    Pad("Open Hat", 0.55, lambda sr, r, n: dv.hat(sr, r, n, 0.1, hp=8000.0, base_scale=1.2, noise_level=0.5),
        pan=0.4),
], room=HOUSE_ROOM)

KITS = (HARD_TRAP, BOUNCE, SOULFUL_VINTAGE, FUNK, DEEP_HOUSE)


# ==================================================================================================
# Finishing

def pan_gains(pan):
    """Constant-power pan, 1.0 on both sides at the centre."""
    angle = (pan + 1.0) * math.pi / 4.0
    return math.sqrt(2.0) * math.cos(angle), math.sqrt(2.0) * math.sin(angle)


def place_in_room(sr, mono, pan, room):
    """Pans the dry sound and adds band-limited early reflections, different on each side."""
    gl, gr = pan_gains(pan)
    left = [gl * x for x in mono]
    right = [gr * x for x in mono]
    send = dv.lowpass(sr, dv.highpass(sr, mono, 250.0), 5000.0)
    n = len(mono)
    for delay, tap_l, tap_r in room:
        d = int(delay * sr)
        for i in range(d, n):
            v = send[i - d]
            left[i] += tap_l * v
            right[i] += tap_r * v
    return [left, right]


def fade_edges(sr, x, attack_seconds):
    """Raised-cosine fade in over the attack and fade out over the last tenth (5 to 60 ms)."""
    n = len(x)
    a = max(2, int(attack_seconds * sr))
    r = max(2, min(int(0.06 * sr), max(int(0.005 * sr), n // 10)))
    out = list(x)
    for i in range(min(a, n)):
        out[i] *= 0.5 - 0.5 * math.cos(math.pi * i / a)
    for i in range(min(r, n)):
        out[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / r)
    return out


def remove_mean(x):
    """Subtracts the mean as a Hann-shaped bump, which is zero at both ends: exact zero DC
    without moving the silent edges."""
    n = len(x)
    if n < 3:
        return list(x)
    m = sum(x) / n
    w = [0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1)) for i in range(n)]
    wm = sum(w) / n
    return [v - m * wv / wm for v, wv in zip(x, w)]


def render_pad(kit, index):
    pad = kit.pads[index]
    file_name = "%s_p%02d.wav" % (kit.code, index)
    rng = random.Random(zlib.crc32(file_name.encode("ascii")))
    sr = kit.rate
    n = int(round(pad.seconds * sr))
    mono = pad.make(sr, rng, n)[:n]
    if kit.colour is not None:
        mono = kit.colour(sr, mono)
    dc_coefficient = math.exp(-2.0 * math.pi * 10.0 / sr)
    mono = dv.dc_block(mono, dc_coefficient)
    channels = [mono] if kit.channels == 1 else place_in_room(sr, mono, pad.pan, kit.room or ())
    channels = [remove_mean(fade_edges(sr, c, pad.attack)) for c in channels]

    peak = max(max(abs(v) for v in c) for c in channels)
    scale = (10.0 ** (PEAK_DBFS / 20.0)) * 32767.0 / peak if peak > 0 else 0.0
    step = 16 if kit.colour is not None else 1      # the vintage kit keeps 12 bits of resolution
    ints = [[int(round(v * scale / step)) * step for v in c] for c in channels]
    return file_name, ints


def write_wav(path, rate, channels):
    frames = array.array("h", [c[i] for i in range(len(channels[0])) for c in channels])
    if sys.byteorder == "big":
        frames.byteswap()       # WAV data is little-endian
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_drum_samples.py OUTPUT_FOLDER\n")
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for kit in KITS:
        for index in range(16):
            file_name, ints = render_pad(kit, index)
            write_wav(os.path.join(out_dir, file_name), kit.rate, ints)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
