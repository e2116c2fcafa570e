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


# v2 is packed over v1 ("base" in its content.json): it holds only what differs.
res = os.path.join(HERE, "v1", "Assets", "GameResources")
png(os.path.join(res, "UI/Install/Textures/LaunchBG.png"), 16, 16, (24, 40, 96), (8, 12, 32))
png(os.path.join(res, "UI/Install/Textures/Buttons.png"), 8, 8, (240, 240, 240), (180, 180, 180))
png(os.path.join(res, "UI/BG/LoginBG.png"), 16, 16, (96, 48, 24), (32, 12, 8))
png(os.path.join(res, "Songs/MorningLight/Cover.png"), 8, 8, (255, 200, 64), (200, 96, 32))
click(os.path.join(res, "Audio/Click.wav"))
songs_table(os.path.join(HERE, "v1", "Data", "Songs.bytes"), SONGS)
png(os.path.join(HERE, "v2", "Assets", "GameResources", "UI/Install/Textures/LaunchBG.png"), 16, 16,
    (24, 96, 48), (8, 32, 12))
songs_table(os.path.join(HERE, "v2", "Data", "Songs.bytes"), SONGS + NEW_IN_V2)
