#!/usr/bin/env python3
"""Writes the demo's microphone take and the song it is mixed over (made at build time, not
committed): make_take.py OUT_FOLDER writes OUT_FOLDER/take.wav and OUT_FOLDER/song.wav.

take.wav: 5.5 s of a sung line, 22050 Hz mono 16-bit: a gliding voice of a few harmonics in
syllables, the way a microphone hears a singer. song.wav: 7 s of an accompaniment, 44100 Hz
stereo 16-bit: a chord arpeggio over a bass note.
"""
import math
import os
import struct
import sys
import wave


def write(path, rate, channels, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<" + "h" * channels, *f) for f in frames))


def take(rate=22050, seconds=5.5):
    frames, phase = [], 0.0
    for i in range(int(rate * seconds)):
        t = i / rate
        f0 = 220.0 * 2 ** ((3 * math.sin(2 * math.pi * 0.4 * t)) / 12)  # a slow glide of a few semitones
        phase += 2 * math.pi * f0 / rate
        syllable = math.sin(math.pi * ((t * 2.5) % 1.0)) ** 2  # 2.5 syllables a second
        v = sum(math.sin(k * phase) / k for k in (1, 2, 3, 4, 5))
        frames.append((int(9000 * syllable * v / 2.3),))
    return rate, 1, frames


def song(rate=44100, seconds=7.0):
    chords = [(261.63, 329.63, 392.00), (220.00, 261.63, 329.63), (174.61, 220.00, 261.63), (196.00, 246.94, 293.66)]
    frames = []
    for i in range(int(rate * seconds)):
        t = i / rate
        chord = chords[int(t / 1.75) % len(chords)]
        note = chord[int(t * 4) % 3]
        env = math.exp(-6 * ((t * 4) % 1.0))
        bass = 0.25 * math.sin(2 * math.pi * chord[0] / 2 * t)
        v = 0.35 * env * math.sin(2 * math.pi * note * t) + bass
        frames.append((int(12000 * v), int(12000 * (0.9 * v + 0.1 * bass))))
    return rate, 2, frames


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "take.wav"), *take())
    write(os.path.join(out, "song.wav"), *song())
