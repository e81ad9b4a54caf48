#!/usr/bin/env python3
"""Independent checks of the built-in drum samples, run by ctest.

    check_drum_samples.py SAMPLE_FOLDER
        reads every <kit>_pNN.wav with its own RIFF parser and checks the format of its kit,
        the length, the peak level, the DC offset and silent edges.

    check_drum_samples.py SAMPLE_FOLDER --generator MAKE_DRUM_SAMPLES_PY
        runs the generator into a temporary folder and checks that it reproduces every file
        byte for byte.

Python standard library only. Exit status 0 when every check passes.
"""

import filecmp
import math
import os
import struct
import subprocess
import sys
import tempfile

# kit code: (channels, sample rate)
KIT_FORMATS = {"ht": (1, 44100), "bn": (1, 44100), "sv": (1, 22050), "fk": (2, 44100), "dh": (2, 44100)}
PADS = 16

MIN_SECONDS, MAX_SECONDS = 0.12, 3.5
PEAK_DBFS_RANGE = (-1.5, -0.5)     # "near -1 dBFS"
MAX_DC = 0.001                     # of full scale
MAX_EDGE = 0.002                   # first and last frame, of full scale
MAX_TAIL_RMS = 0.01                # over the last 2 ms, of full scale
FULL_SCALE = 32768.0


def expected_files():
    return ["%s_p%02d.wav" % (kit, pad) for kit in KIT_FORMATS for pad in range(PADS)]


def parse_wav(data):
    """Returns (format tag, channels, rate, bits, frames as lists per channel); raises ValueError."""
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF/WAVE file")
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if riff_size + 8 != len(data):
        raise ValueError("RIFF size %d does not match the file size %d" % (riff_size + 8, len(data)))
    chunks = {}
    pos = 12
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if pos + 8 + size > len(data):
            raise ValueError("chunk %r runs past the end of the file" % chunk_id)
        chunks[chunk_id] = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if b"fmt " not in chunks or b"data" not in chunks:
        raise ValueError("missing fmt or data chunk")
    tag, channels, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", chunks[b"fmt "], 0)
    if align != channels * bits // 8 or byte_rate != rate * align:
        raise ValueError("inconsistent block align or byte rate")
    raw = chunks[b"data"]
    if bits != 16 or len(raw) % align != 0:
        raise ValueError("data is not whole 16-bit frames")
    values = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return tag, channels, rate, bits, [list(values[c::channels]) for c in range(channels)]


def check_file(path, kit):
    problems = []
    with open(path, "rb") as f:
        tag, channels, rate, bits, frames = parse_wav(f.read())
    want_channels, want_rate = KIT_FORMATS[kit]
    if tag != 1 or bits != 16:
        problems.append("format tag %d, %d bits (want PCM, 16 bits)" % (tag, bits))
    if (channels, rate) != (want_channels, want_rate):
        problems.append("%d channel(s) at %d Hz (want %d at %d)" % (channels, rate, want_channels, want_rate))
    n = len(frames[0])
    seconds = n / float(rate)
    if not MIN_SECONDS <= seconds <= MAX_SECONDS:
        problems.append("length %.3f s outside %.2f ... %.2f s" % (seconds, MIN_SECONDS, MAX_SECONDS))
    peak = max(max(abs(v) for v in c) for c in frames)
    if peak == 0:
        problems.append("silent")
        return problems
    if max(max(c) for c in frames) >= 32767 or min(min(c) for c in frames) <= -32768:
        problems.append("clipped")
    peak_db = 20.0 * math.log10(peak / FULL_SCALE)
    if not PEAK_DBFS_RANGE[0] <= peak_db <= PEAK_DBFS_RANGE[1]:
        problems.append("peak %.2f dBFS outside %s" % (peak_db, PEAK_DBFS_RANGE))
    tail = max(1, int(0.002 * rate))
    for index, c in enumerate(frames):
        dc = sum(c) / float(n) / FULL_SCALE
        if abs(dc) > MAX_DC:
            problems.append("channel %d: DC offset %.5f" % (index, dc))
        if abs(c[0]) / FULL_SCALE > MAX_EDGE or abs(c[-1]) / FULL_SCALE > MAX_EDGE:
            problems.append("channel %d: click at an edge (first %d, last %d)" % (index, c[0], c[-1]))
        rms = math.sqrt(sum(v * v for v in c[-tail:]) / tail) / FULL_SCALE
        if rms > MAX_TAIL_RMS:
            problems.append("channel %d: still sounding at the end (RMS %.4f)" % (index, rms))
    return problems


def check_folder(folder):
    failures = 0
    present = set(os.listdir(folder))
    for name in expected_files():
        if name not in present:
            print("%s: missing" % name)
            failures += 1
            continue
        try:
            problems = check_file(os.path.join(folder, name), name[:2])
        except ValueError as e:
            problems = [str(e)]
        for p in problems:
            print("%s: %s" % (name, p))
        failures += 1 if problems else 0
    print("%d of %d samples failed" % (failures, len(expected_files())))
    return failures == 0


def check_reproducible(folder, generator):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, generator, out], check=True)
        names = expected_files()
        match, mismatch, errors = filecmp.cmpfiles(folder, out, names, shallow=False)
        for name in mismatch + errors:
            print("%s: differs from what the generator makes" % name)
        extra = sorted(set(os.listdir(out)) - set(names))
        for name in extra:
            print("%s: made by the generator but not expected" % name)
        print("%d of %d samples reproduced" % (len(match), len(names)))
        return not mismatch and not errors and not extra


def main(argv):
    if len(argv) == 2:
        return 0 if check_folder(argv[1]) else 1
    if len(argv) == 4 and argv[2] == "--generator":
        return 0 if check_reproducible(argv[1], argv[3]) else 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
