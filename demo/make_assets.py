#!/usr/bin/env python3
"""Writes the demo's pictures, sound and songs table into v1/ and v2/ (committed; run again after
a change).

Tiny files on purpose: a vertical gradient per picture, a 40 ms click. v2 differs from v1 in the
launch picture and one more song, so an update from v1 to v2 downloads exactly that bundle besides
the changed archives.

Data/Songs.bytes is one Demo.SongTable message (Proto/Game.proto) in the protobuf wire format,
which the scripts decode through "pbc".
"""
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, top, bottom):
    rows = b""
    for y in range(height):
        t = y / max(1, height - 1)
        pixel = bytes(round(a + (b - a) * t) for a, b in zip(top, bottom)) + b"\xff"
        rows += b"\x00" + pixel * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9))
    data += chunk(b"IEND", b"")
    write(path, data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def varint(n):
    out = b""
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field(number, value):
    """One field: integers as varints, text and messages length-delimited."""
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    data = value.encode("utf-8") if isinstance(value, str) else value
    return varint((number << 3) | 2) + varint(len(data)) + data


def songs_table(path, songs):
    table = b""
    for song_id, name, artist, bpm, seconds in songs:
        song = field(1, song_id) + field(2, name) + field(3, artist) + field(4, bpm) + field(5, seconds)
        table += field(1, song)  # SongTable.songs
    write(path, table)


SONGS = [
    (1, "Morning Light", "The Demo Band", 96, 184),
    (2, "City Lines", "North Side", 120, 201),
    (3, "Slow River", "Anna K", 72, 236),
]
NEW_IN_V2 = [(4, "Night Drive", "North Side", 128, 212)]


def click(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rate = 22050
    frames = b"".join(struct.pack("<h", int(12000 * (1 - i / 882) * (1 if (i // 10) % 2 else -1))) for i in range(882))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def stage_music(path, seconds=8, rate=22050):
    """A short loop for the stage: a kick on every beat, a bass line between them, hi-hats and a
    lead line on the eighths, a chord that changes every bar and a shimmer high up, at 120 beats a
    minute, so that each band of the stage's bars moves at its own moments."""
    import math
    import random
    os.makedirs(os.path.dirname(path), exist_ok=True)
    noise = random.Random(7)
    beat = rate // 2
    chords = [(220.0, 277.2, 329.6), (196.0, 246.9, 293.7), (174.6, 220.0, 261.6), (196.0, 246.9, 311.1)]
    melody = [880.0, 1046.5, 1174.7, 1318.5, 1174.7, 1046.5, 987.8, 1046.5]
    frames = bytearray()
    for i in range(seconds * rate):
        t = i / rate
        in_beat = (i % beat) / rate
        kick = math.exp(-in_beat * 18) * math.sin(2 * math.pi * (50 + 60 * math.exp(-in_beat * 30)) * in_beat)
        half = (i + beat // 2) % beat / rate
        bass = 0.6 * math.exp(-half * 6) * math.sin(2 * math.pi * (55 if (i // beat) % 2 else 73.4) * t)
        eighth = (i % (beat // 2)) / rate
        hat = 0.25 * math.exp(-eighth * 60) * (noise.random() * 2 - 1)
        chord = chords[(i // (4 * beat)) % len(chords)]
        pad = 0.12 * sum(math.sin(2 * math.pi * f * t) for f in chord)
        note = melody[(i // (beat // 2)) % len(melody)]
        lead = 0.18 * math.exp(-eighth * 4) * (math.sin(2 * math.pi * note * t) + 0.5 * math.sin(4 * math.pi * note * t))
        sparkle = 0.08 * (0.5 + 0.5 * math.sin(2 * math.pi * 3 * t)) * (math.sin(2 * math.pi * 2637 * t) +
                                                                      math.sin(2 * math.pi * 5274 * t) +
                                                                      math.sin(2 * math.pi * 7040 * t))
        value = 0.35 * kick + 0.3 * bass + hat + pad + lead + sparkle
        frames += struct.pack("<h", max(-32767, min(32767, int(12000 * value))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


# v2 is packed over v1 ("base" in its content.json): it holds only what differs.
res = os.path.join(HERE, "v1", "Assets", "GameResources")
png(os.path.join(res, "UI/Install/Textures/LaunchBG.png"), 16, 16, (24, 40, 96), (8, 12, 32))
png(os.path.join(res, "UI/Install/Textures/Buttons.png"), 8, 8, (240, 240, 240), (180, 180, 180))
png(os.path.join(res, "UI/BG/LoginBG.png"), 16, 16, (96, 48, 24), (32, 12, 8))
png(os.path.join(res, "Songs/MorningLight/Cover.png"), 8, 8, (255, 200, 64), (200, 96, 32))
click(os.path.join(res, "Audio/Click.wav"))
stage_music(os.path.join(res, "Audio/Stage.wav"))
songs_table(os.path.join(HERE, "v1", "Data", "Songs.bytes"), SONGS)
png(os.path.join(HERE, "v2", "Assets", "GameResources", "UI/Install/Textures/LaunchBG.png"), 16, 16,
    (24, 96, 48), (8, 32, 12))
songs_table(os.path.join(HERE, "v2", "Data", "Songs.bytes"), SONGS + NEW_IN_V2)
