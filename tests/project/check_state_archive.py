#!/usr/bin/env python3
"""Reads a plug-in state blob that WhirliganderLoopFileWriter saves from a real engine, with
Python's standard library only, and checks it against what the state archive promises. Then
it builds state blobs itself, sound and hostile, and checks what the engine makes of them.

Usage: check_state_archive.py <path of WhirliganderLoopFileWriter>
"""

import io
import os
import subprocess
import sys
import tempfile
import unittest
import wave
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_loop_files import END_OF_TRACK, decode_int24, parse_midi, read_chunks, tempo_event  # noqa: E402

WRITER = None
STEP = 8388608


def grid_sample(track, channel, i):
    """The loop samples the writer program records (keep in step with LoopFileWriter.cpp)."""
    return (((i * 37 + track * 11 + channel * 5) % 201) - 100) / 256.0


def run_writer(*args, env=None):
    return subprocess.run([WRITER, *args], check=True, capture_output=True, text=True, env=env).stdout


#==============================================================================
class SavedState(unittest.TestCase):
    """The blob of an engine with an audible layer, an armed track and a bypassed layer."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="whirligander-state-")
        cls.path = os.path.join(cls.work.name, "state.bin")
        run_writer("state", cls.path)
        with open(cls.path, "rb") as f:
            cls.blob = f.read()
        cls.zip = zipfile.ZipFile(io.BytesIO(cls.blob))

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        cls.work.cleanup()

    def test_entries_in_order_stored_with_one_time(self):
        self.assertIsNone(self.zip.testzip())
        self.assertEqual(self.zip.namelist(), ["project/project.xml",
                                               "project/track-01.wav", "project/track-01.mid",
                                               "project/track-03.wav", "project/track-03.mid"])
        infos = self.zip.infolist()
        for info in infos:
            self.assertEqual(info.compress_type, zipfile.ZIP_STORED, info.filename)
            self.assertEqual(info.compress_size, info.file_size, info.filename)
            self.assertEqual(info.date_time, infos[0].date_time, info.filename)

    def test_the_blob_is_the_archive_alone(self):
        self.assertEqual(self.blob[:4], b"PK\x03\x04")
        self.assertEqual(self.blob[-22:-18], b"PK\x05\x06", "ends with the end-of-archive record, no comment")
        payload = sum(i.file_size for i in self.zip.infolist())
        headers = sum(30 + 46 + 2 * len(i.filename.encode()) for i in self.zip.infolist()) + 22
        self.assertEqual(len(self.blob), payload + headers)

    def test_project_xml(self):
        text = self.zip.read("project/project.xml")
        self.assertTrue(text.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n'))
        root = ElementTree.fromstring(text)
        self.assertEqual(root.tag, "whirligander-project")
        self.assertEqual((root.get("version"), root.get("sampleRate"), root.get("trackCount"), root.get("beatsPerBar")),
                         ("1", "48000.0", "3", "4"))
        tracks = root.find("tracks").findall("track")
        self.assertEqual([t.get("index") for t in tracks], ["1", "3"], "the armed track has no loop yet")

        first, third = tracks
        self.assertEqual((first.get("lengthSamples"), first.get("channels"), first.get("inputSource"),
                          first.get("gain"), first.get("muted"), first.get("midiFile")),
                         ("6", "2", "1", "1.0", "0", "track-01.mid"))
        self.assertIsNone(first.get("beats"))
        self.assertEqual((third.get("lengthSamples"), third.get("gain"), third.get("muted"), third.get("beats"),
                          third.get("midiInDeviceId"), third.get("midiInChannel"), third.get("midiOutChannel")),
                         ("24000", "0.5", "1", "2", "keys-in", "3", "9"))

    def read_wav(self, name):
        data = self.zip.read(name)
        chunks = dict(read_chunks(data))
        self.assertEqual(sorted(c for c in chunks if c != "JUNK"), ["data", "fmt "])
        with wave.open(io.BytesIO(data)) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 3, 48000))
        return decode_int24(chunks["data"], 2)

    def test_audible_layer_is_mixed_in(self):
        frames = self.read_wav("project/track-01.wav")
        self.assertEqual(len(frames), 6)
        for i, frame in enumerate(frames):
            for c in range(2):
                self.assertEqual(frame[c], round((grid_sample(0, c, i) + 0.125) * STEP), (i, c))

    def test_bypassed_layer_is_left_out(self):
        frames = self.read_wav("project/track-03.wav")
        self.assertEqual(len(frames), 24000)
        for i in range(0, 24000, 7):
            for c in range(2):
                self.assertEqual(frames[i][c], round(grid_sample(2, c, i) * STEP), (i, c))

    def test_midi_of_the_untagged_track_counts_samples(self):
        fmt, division, tracks = parse_midi(self.zip.read("project/track-01.mid"))
        self.assertEqual((fmt, division), (1, 960))
        self.assertEqual(tracks[0], [(0, tempo_event(20000)), (0, END_OF_TRACK)])
        self.assertEqual(tracks[1], [(0, bytes([0x90, 60, 100])), (3, bytes([0x80, 60, 0])), (3, END_OF_TRACK)])

    def test_midi_of_the_tagged_track_carries_its_tempo(self):
        fmt, division, tracks = parse_midi(self.zip.read("project/track-03.mid"))
        self.assertEqual((fmt, division), (1, 960))
        self.assertEqual(tracks[0], [(0, tempo_event(250000)),
                                     (0, bytes([0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60])),
                                     (0, END_OF_TRACK)])
        self.assertEqual(tracks[1], [(960, bytes([0x91, 64, 90])), (960, END_OF_TRACK)])


#==============================================================================
class StatesMadeHere(unittest.TestCase):
    """State blobs made without the system's writers, loaded by a real engine."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="whirligander-state-in-")
        self.tmp = os.path.join(self.work.name, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)

    def tearDown(self):
        self.work.cleanup()

    def load(self, blob):
        path = os.path.join(self.work.name, "blob.bin")
        with open(path, "wb") as f:
            f.write(blob)
        return run_writer("load-state", path, env=self.env).splitlines()

    def left_in_tmp(self):
        found = []
        for folder, dirs, files in os.walk(self.tmp):
            found += [os.path.relpath(os.path.join(folder, n), self.tmp) for n in dirs + files]
        return sorted(found)

    @staticmethod
    def archive(entries):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
            for name, data in entries:
                z.writestr(name, data)
        return buffer.getvalue()

    @staticmethod
    def wav_bytes(frames, channels):
        buffer = io.BytesIO()
        with wave.open(buffer, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(3)
            w.setframerate(48000)
            w.writeframes(b"".join(v.to_bytes(3, "little", signed=True) for frame in frames for v in frame))
        return buffer.getvalue()

    PROJECT = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               '<whirligander-project version="1" sampleRate="48000.0" trackCount="2">'
               '<tracks><track index="2" file="track-02.wav" lengthSamples="3" gain="0.5" muted="1"'
               ' beats="0" midiFile="track-02.mid"/></tracks></whirligander-project>')

    def test_a_state_made_here_is_restored_stopped(self):
        def chunk(body):
            return b"MTrk" + len(body).to_bytes(4, "big") + body

        midi = (b"MThd" + (6).to_bytes(4, "big") + (1).to_bytes(2, "big") + (2).to_bytes(2, "big") + (960).to_bytes(2, "big")
                + chunk(b"\x00" + tempo_event(20000) + b"\x00" + END_OF_TRACK)
                + chunk(b"\x00\x90\x3c\x40" + b"\x02\x80\x3c\x00" + b"\x00" + END_OF_TRACK))
        blob = self.archive([("project/project.xml", self.PROJECT),
                             ("project/track-02.wav", self.wav_bytes([[1000], [-2000], [3000]], 1)),
                             ("project/track-02.mid", midi)])
        lines = self.load(blob)
        self.assertEqual(lines[0], "loaded 1")
        self.assertEqual(lines[1], "engine 2 0")
        self.assertEqual(lines[2], "track 0 Empty 0 1 0 0 0")
        self.assertEqual(lines[3], "track 1 Stopped 3 0.5 1 0 0")
        self.assertEqual(lines[4], "audio 1 1000/1000 -2000/-2000 3000/3000")
        self.assertEqual(lines[5], "midi 1 0:903c40 2:803c00")
        self.assertEqual(self.left_in_tmp(), [], "the work folder is gone")

    def test_hostile_states_leave_the_engine_and_no_folder_behind(self):
        sound = self.archive([("project/project.xml", self.PROJECT),
                              ("project/track-02.wav", self.wav_bytes([[1], [2], [3]], 1))])
        cases = {
            "garbage": b"this is not an archive" * 10,
            "truncated": sound[:len(sound) // 2],
            "no project.xml": self.archive([("project/track-02.wav", self.wav_bytes([[1]], 1))]),
            "entry leading out": self.archive([("project/project.xml", self.PROJECT), ("../../escaped.txt", "x")]),
            "absolute entry": self.archive([("project/project.xml", self.PROJECT), ("/tmp/escaped-abs.txt", "x")]),
            "not a project": self.archive([("project/project.xml", "<other/>")]),
        }
        for name, blob in cases.items():
            with self.subTest(name):
                lines = self.load(blob)
                self.assertEqual(lines[:4], ["loaded 0", "engine 2 0",
                                             "track 0 Empty 0 1 0 0 0", "track 1 Empty 0 1 0 0 0"])
                self.assertIn(self.left_in_tmp(), ([], ["Whirligander"]))
                self.assertFalse(os.path.exists(os.path.join(self.work.name, "escaped.txt")))
                self.assertFalse(os.path.exists("/tmp/escaped-abs.txt"))


def main():
    global WRITER
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    WRITER = sys.argv.pop(1)
    return 0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
