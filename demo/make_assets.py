#!/usr/bin/env python3
"""Writes the demo's pictures and sound into v1/ and v2/ (committed; run again after a change).

Tiny files on purpose: a vertical gradient per picture, a 40 ms click. v2 differs from v1 in the
launch picture only, so an update from v1 to v2 downloads exactly that bundle besides the
changed archives.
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


def click(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rate = 22050
    frames = b"".join(struct.pack("<h", int(12000 * (1 - i / 882) * (1 if (i // 10) % 2 else -1))) for i in range(882))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


for version, launch in (("v1", ((24, 40, 96), (8, 12, 32))), ("v2", ((24, 96, 48), (8, 32, 12)))):
    res = os.path.join(HERE, version, "Assets", "GameResources")
    png(os.path.join(res, "UI/Install/Textures/LaunchBG.png"), 16, 16, *launch)
    png(os.path.join(res, "UI/Install/Textures/Buttons.png"), 8, 8, (240, 240, 240), (180, 180, 180))
    png(os.path.join(res, "UI/BG/LoginBG.png"), 16, 16, (96, 48, 24), (32, 12, 8))
    png(os.path.join(res, "Songs/MorningLight/Cover.png"), 8, 8, (255, 200, 64), (200, 96, 32))
    click(os.path.join(res, "Audio/Click.wav"))
