#!/usr/bin/env python3
"""Reads the loop files that WhirliganderLoopFileWriter writes, with Python's standard library
only, and checks them byte by byte against what the formats promise. Then it builds a loop zip
itself and checks that the system reads it back.

Usage: check_loop_files.py <path of WhirliganderLoopFileWriter>
"""

import io
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import xml.etree.ElementTree as ElementTree
import zipfile

WRITER = None
FULL_SCALE = 8388607

# The loops the writer saves (keep in step with LoopFileWriter.cpp).
GROOVE_AUDIO = {
    "track-01.wav": [[0.0, 0.5, -0.5, 0.25, -1.0]],
    "track-02.wav": [[0.125, -0.125, 0.0, 1.0], [-0.25, 0.75, 0.5, -0.75]],
    "track-03.wav": [[0.1, 0.2, 0.3]],
}


def run_writer(*args):
    return subprocess.run([WRITER, *args], check=True, capture_output=True, text=True).stdout


#==============================================================================
def read_chunks(data):
    """RIFF chunks of a WAV file as (id, payload) in file order."""
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if riff_size != len(data) - 8:
        raise ValueError("RIFF size %d does not match file size %d" % (riff_size, len(data)))
    chunks, pos = [], 12
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4].decode("ascii")
        size = struct.unpack_from("<I", data, pos + 4)[0]
        chunks.append((chunk_id, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    if pos != len(data):
        raise ValueError("trailing bytes after the last chunk")
    return chunks


def decode_int24(raw, channels):
    frames = []
    for offset in range(0, len(raw) - len(raw) % (3 * channels), 3 * channels):
        frame = []
        for c in range(channels):
            b = raw[offset + 3 * c: offset + 3 * c + 3]
            frame.append(int.from_bytes(b, "little", signed=True))
        frames.append(frame)
    return frames


#==============================================================================
def read_variable_length(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte & 0x80 == 0:
            return value, pos


def parse_midi(data):
    """(format, division, tracks); every track is a list of (absolute tick, event bytes)."""
    if data[0:4] != b"MThd":
        raise ValueError("no MThd chunk")
    length, fmt, ntracks, division = struct.unpack_from(">IHHH", data, 4)
    if length != 6:
        raise ValueError("header length %d" % length)
    pos, tracks = 8 + length, []
    for _ in range(ntracks):
        if data[pos:pos + 4] != b"MTrk":
            raise ValueError("no MTrk chunk at %d" % pos)
        size = struct.unpack_from(">I", data, pos + 4)[0]
        end = pos + 8 + size
        pos += 8
        tick, status, events = 0, None, []
        while pos < end:
            delta, pos = read_variable_length(data, pos)
            tick += delta
            if data[pos] & 0x80:
                status = data[pos]
                pos += 1
            if status == 0xFF:
                meta_type = data[pos]
                meta_length, after = read_variable_length(data, pos + 1)
                events.append((tick, bytes([0xFF, meta_type]) + data[pos + 1:after + meta_length]))
                pos = after + meta_length
                status = None
            elif status in (0xF0, 0xF7):
                sysex_length, after = read_variable_length(data, pos)
                events.append((tick, bytes([status]) + data[after:after + sysex_length]))
                pos = after + sysex_length
                status = None
            else:
                data_length = 1 if (status & 0xF0) in (0xC0, 0xD0) else 2
                events.append((tick, bytes([status]) + data[pos:pos + data_length]))
                pos += data_length
        if pos != end:
            raise ValueError("track overruns its chunk")
        tracks.append(events)
    if pos != len(data):
        raise ValueError("trailing bytes after the last track")
    return fmt, division, tracks


def tempo_event(microseconds):
    return bytes([0xFF, 0x51, 0x03]) + microseconds.to_bytes(3, "big")


END_OF_TRACK = bytes([0xFF, 0x2F, 0x00])


#==============================================================================
class WrittenLoopFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="whirligander-loopfiles-")
        cls.folder = cls.work.name
        run_writer("write", cls.folder)
        cls.groove = os.path.join(cls.folder, "Groove")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def read(self, *parts):
        with open(os.path.join(self.folder, *parts), "rb") as f:
            return f.read()

    #==========================================================================
    def test_project_xml_text_format(self):
        text = self.read("Groove", "project.xml").decode("utf-8")
        self.assertTrue(text.startswith('<?xml version="1.0" encoding="UTF-8"?>\r\n'), text[:60])
        self.assertNotIn("\n", text.replace("\r\n", ""), "every line ends in CR LF")
        root_tag = text[text.index("<whirligander-project"):text.index(">", text.index("<whirligander-project"))]
        self.assertIn("\r\n", root_tag, "a long attribute list wraps onto further lines")

    def test_project_xml_attributes_in_order(self):
        text = self.read("Groove", "project.xml").decode("utf-8")
        tags = re.findall(r"<(whirligander-project|tracks|track)\b([^>]*)>", text, re.S)
        names = [[n for n in re.findall(r'([A-Za-z]+)="', attrs)] for _, attrs in tags]

        self.assertEqual([t for t, _ in tags], ["whirligander-project", "tracks", "track", "track", "track"])
        self.assertEqual(names[0], ["version", "sampleRate", "saved", "trackCount", "beatsPerBar"])
        self.assertEqual(names[1], [])
        base = ["index", "file", "lengthSamples", "lengthSeconds", "channels", "inputSource",
                "inputSourceName", "gain", "muted"]
        self.assertEqual(names[2], base)
        self.assertEqual(names[3], base + ["midiInDeviceId", "midiInChannel", "midiOutDeviceId",
                                           "midiOutChannel", "beats", "midiFile"])
        self.assertEqual(names[4], base + ["midiFile"])

    def test_project_xml_values(self):
        root = ElementTree.fromstring(self.read("Groove", "project.xml"))
        self.assertEqual(root.tag, "whirligander-project")
        self.assertEqual(root.get("version"), "1")
        self.assertEqual(root.get("sampleRate"), "48000.0")
        self.assertRegex(root.get("saved"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$")
        self.assertEqual(root.get("trackCount"), "4")
        self.assertEqual(root.get("beatsPerBar"), "4")
        self.assertEqual((root.text or "").strip(), "")

        tracks = root.find("tracks").findall("track")
        first, second, third = (t.attrib for t in tracks)
        self.assertEqual(first["index"], "1")
        self.assertEqual(first["file"], "track-01.wav")
        self.assertEqual(first["lengthSamples"], "5")
        self.assertTrue(math.isclose(float(first["lengthSeconds"]), 5 / 48000, rel_tol=1e-15))
        self.assertEqual(first["channels"], "1")
        self.assertEqual(first["inputSource"], "1")
        self.assertEqual(first["inputSourceName"], "In 1")
        self.assertEqual(first["gain"], "0.800000011920929")
        self.assertEqual(first["muted"], "0")

        self.assertEqual(second["index"], "2")
        self.assertEqual(second["channels"], "2")
        self.assertEqual(second["inputSourceName"], "")
        self.assertEqual(second["gain"], "1.0")
        self.assertEqual(second["muted"], "1")
        self.assertEqual((second["midiInDeviceId"], second["midiInChannel"]), ("dev-in", "2"))
        self.assertEqual((second["midiOutDeviceId"], second["midiOutChannel"]), ("dev-out", "10"))
        self.assertEqual(second["beats"], "8")
        self.assertEqual(second["midiFile"], "track-02.mid")
        self.assertEqual(third["midiFile"], "track-03.mid")

        slow = ElementTree.fromstring(self.read("Slow", "project.xml"))
        self.assertEqual(slow.get("beatsPerBar"), "1")

    def test_folder_holds_only_the_loop_files(self):
        self.assertEqual(sorted(os.listdir(self.groove)),
                         ["project.xml", "track-01.wav", "track-02.mid", "track-02.wav",
                          "track-03.mid", "track-03.wav"])

    #==========================================================================
    def test_wav_headers_are_24_bit_pcm_without_metadata(self):
        for name, channels in GROOVE_AUDIO.items():
            with self.subTest(name=name):
                chunks = read_chunks(self.read("Groove", name))
                self.assertEqual([c for c, _ in chunks if c != "JUNK"], ["fmt ", "data"])
                fmt = dict(chunks)["fmt "]
                audio_format, num_channels, rate, byte_rate, block_align, bits = struct.unpack_from("<HHIIHH", fmt)
                self.assertEqual(len(fmt), 16)
                self.assertEqual(audio_format, 1)
                self.assertEqual(num_channels, len(channels))
                self.assertEqual(rate, 48000)
                self.assertEqual(bits, 24)
                self.assertEqual(block_align, 3 * len(channels))
                self.assertEqual(byte_rate, 48000 * block_align)
                self.assertEqual(len(dict(chunks)["data"]), len(channels[0]) * block_align)

    def test_wav_samples(self):
        for name, channels in GROOVE_AUDIO.items():
            with self.subTest(name=name):
                with wave.open(io.BytesIO(self.read("Groove", name))) as w:
                    self.assertEqual(w.getsampwidth(), 3)
                    self.assertEqual(w.getnchannels(), len(channels))
                    self.assertEqual(w.getframerate(), 48000)
                    self.assertEqual(w.getnframes(), len(channels[0]))
                    frames = decode_int24(w.readframes(w.getnframes()), len(channels))
                for i, frame in enumerate(frames):
                    for c, value in enumerate(frame):
                        self.assertLessEqual(abs(value - channels[c][i] * FULL_SCALE), 1.0,
                                             "sample %d channel %d" % (i, c))

    #==========================================================================
    def test_midi_of_a_tagged_track(self):
        fmt, division, tracks = parse_midi(self.read("Groove", "track-02.mid"))
        self.assertEqual((fmt, division, len(tracks)), (1, 960, 2))
        self.assertEqual(tracks[0], [(0, tempo_event(500000)),
                                     (0, bytes([0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60])),
                                     (0, END_OF_TRACK)])
        self.assertEqual(tracks[1], [(0, bytes([0x90, 60, 100])), (960, bytes([0x80, 60, 0])),
                                     (1440, bytes([0xB0, 7, 64])), (1440, END_OF_TRACK)])

    def test_midi_of_an_untagged_track(self):
        fmt, division, tracks = parse_midi(self.read("Groove", "track-03.mid"))
        self.assertEqual((fmt, division, len(tracks)), (1, 960, 2))
        self.assertEqual(tracks[0], [(0, tempo_event(20000)), (0, END_OF_TRACK)])
        self.assertEqual(tracks[1], [(0, bytes([0x91, 64, 90])), (48000, bytes([0x81, 64, 0])),
                                     (48000, END_OF_TRACK)])

    def test_midi_of_a_tempo_too_slow_for_the_tempo_field(self):
        fmt, division, tracks = parse_midi(self.read("Slow", "track-01.mid"))
        self.assertEqual((fmt, division), (1, 960))
        self.assertEqual(tracks[0], [(0, tempo_event(20000)), (0, END_OF_TRACK)])
        self.assertEqual(tracks[1], [(48000, bytes([0x90, 48, 70])), (48000, END_OF_TRACK)])

    #==========================================================================
    def test_zip_layout(self):
        with zipfile.ZipFile(os.path.join(self.folder, "Groove.zip")) as z:
            self.assertIsNone(z.testzip())
            names = z.namelist()
            self.assertEqual(sorted(names), ["Groove/project.xml", "Groove/track-01.wav", "Groove/track-02.mid",
                                             "Groove/track-02.wav", "Groove/track-03.mid", "Groove/track-03.wav"])
            for info in z.infolist():
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, info.filename)
                self.assertFalse(info.is_dir())
                self.assertEqual(z.read(info), self.read("Groove", info.filename.split("/")[1]), info.filename)


#==============================================================================
class ForeignZipsReadBack(unittest.TestCase):
    """Loops made here, without the system's writers, read by the system."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="whirligander-foreign-")
        self.library = os.path.join(self.work.name, "Loops")
        os.mkdir(self.library)

    def tearDown(self):
        self.work.cleanup()

    def wav_bytes(self, frames, channels, bits=24, rate=44100):
        buffer = io.BytesIO()
        with wave.open(buffer, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(bits // 8)
            w.setframerate(rate)
            w.writeframes(b"".join(v.to_bytes(bits // 8, "little", signed=True) for frame in frames for v in frame))
        return buffer.getvalue()

    def midi_bytes(self):
        track0 = b"\x00" + tempo_event(250000) + b"\x00" + END_OF_TRACK
        track1 = b"\x00\x90\x3c\x40" + b"\x87\x40\x80\x3c\x00" + b"\x00" + END_OF_TRACK  # off after 960 ticks
        chunk = lambda body: b"MTrk" + struct.pack(">I", len(body)) + body
        return b"MThd" + struct.pack(">IHHH", 6, 1, 2, 960) + chunk(track0) + chunk(track1)

    def import_zip(self, name, entries, compression=zipfile.ZIP_DEFLATED):
        path = os.path.join(self.work.name, name)
        with zipfile.ZipFile(path, "w", compression) as z:
            for entry_name, data in entries:
                z.writestr(entry_name, data)
        return run_writer("read", path, self.library).splitlines()

    def test_loop_from_elsewhere(self):
        project = ('<?xml version="1.0"?>\n<whirligander-project sampleRate="44100" trackCount="3" beatsPerBar="3">'
                   '<tracks><track index="2" file="take.wav" lengthSamples="3" gain="0.5" muted="yes" '
                   'bars="2" beatsPerBar="3" midiFile="take.mid"/></tracks></whirligander-project>')
        lines = self.import_zip("Foreign Loop.zip", [
            ("project.xml", project),
            ("take.wav", self.wav_bytes([[1000, -1000], [2000, -2000], [3000, -3000], [4000, -4000]], 2)),
            ("take.mid", self.midi_bytes()),
        ], zipfile.ZIP_STORED)

        self.assertEqual(lines, [
            "folder Foreign Loop",
            "project 3 44100 3",
            "track 1 3 0.5 1 6 take.wav take.mid",
            "audio 1 1000/-1000 2000/-2000 3000/-3000",
            "midi 1 0:903c40 11025:803c00",
        ])
        self.assertEqual(os.listdir(self.library), ["Foreign Loop"])

    def test_hostile_zip_is_refused_and_leaves_nothing(self):
        project = '<whirligander-project trackCount="1"><tracks/></whirligander-project>'
        lines = self.import_zip("evil.zip", [("Loop/project.xml", project), ("../../outside.txt", "x")])
        self.assertEqual(lines, ["error Extraction failed: Zip entry leads outside the loop folder: ../../outside.txt"])
        self.assertEqual(os.listdir(self.library), [])
        self.assertFalse(os.path.exists(os.path.join(self.work.name, "outside.txt")))

    def test_sidecar_names_leading_elsewhere_are_not_followed(self):
        project = ('<whirligander-project sampleRate="48000" trackCount="1"><tracks>'
                   '<track index="1" file="../../../../../../etc/hostname" lengthSamples="2"/></tracks>'
                   '</whirligander-project>')
        lines = self.import_zip("names.zip", [
            ("Loop/project.xml", project),
            ("Loop/track-01.wav", self.wav_bytes([[5], [6]], 1, rate=48000)),
        ])
        self.assertEqual(lines[:3], ["folder Loop", "project 1 48000 0", "track 0 2 1 0 0 track-01.wav -"])
        self.assertEqual(lines[3], "audio 0 5/5 6/6")


def main():
    global WRITER
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    WRITER = sys.argv.pop(1)
    return 0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
