#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long the engine holds its caller's thread (the window thread in the jukebox) while a
song is opened, started, sought and closed: `tovela-play --stall-report` on a WAV, an MP3, a
10 MB MIDI file, a FIFO and a WAV read from a "slow disk" (every read held back 100 ms).
Null sinks; medians of N runs. Goal: the longest stall under 50 ms.

    bench/playback/stall_bench.py BUILD_DIR [--runs N] [--play PROGRAM]

--play names another tovela-play (for instance one built from an older commit) to compare.
"""
import argparse
import math
import os
import statistics
import struct
import subprocess
import sys
import tempfile


def write_wav(path, seconds, rate=44100):
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<hh", int(8000 * math.sin(i * 0.0627)), int(8000 * math.sin(i * 0.05)))
                    for i in range(frames))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) +
                b"data" + struct.pack("<I", len(data)) + data)


def write_mp3(path, seconds):
    """A stereo MP3 with an ID3v2 tag, written by GStreamer's own encoder."""
    buffers = int(seconds * 44100 / 1024)
    subprocess.run(["gst-launch-1.0", "-q", "audiotestsrc", f"num-buffers={buffers}", "!",
                    "audio/x-raw,channels=2,rate=44100", "!", "lamemp3enc", "!", "id3v2mux", "!",
                    "filesink", f"location={path}"], check=True)


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def write_big_midi(path, megabytes):
    """A format-1 file of four busy tracks (running status), about `megabytes` MB."""
    per_track = megabytes * 1024 * 1024 // 4
    tracks = []
    for ch in range(4):
        body = bytearray(bytes([0x00, 0xC0 | ch, ch * 8]))
        body += bytes([0x00, 0x90 | ch, 60, 90])
        i = 0
        while len(body) < per_track:
            key = 48 + (i * 7 + ch * 5) % 36
            body += bytes([0x01, key, 80 if i % 2 == 0 else 0])  # running status
            i += 1
        body += b"\x00\xff\x2f\x00"
        tracks.append(bytes(body))
    tempo = b"\x00\xff\x51\x03\x07\xa1\x20\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 5, 480))
        for body in [tempo] + tracks:
            f.write(b"MTrk" + struct.pack(">I", len(body)) + body)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--play", help="another tovela-play to measure instead")
    args = ap.parse_args()
    play = args.play or os.path.join(args.build, "bin", "tovela-play")
    with tempfile.TemporaryDirectory() as tmp:
        wav, mp3, mid, fifo = (os.path.join(tmp, n) for n in ("song.wav", "song.mp3", "big.mid", "fifo.wav"))
        write_wav(wav, 6)
        write_mp3(mp3, 6)
        write_big_midi(mid, 10)
        os.mkfifo(fifo)
        cases = [("WAV", wav, []), ("MP3", mp3, []), ("MIDI 10 MB", mid, ["--seek", "3000"]),
                 ("FIFO", fifo, []), ("WAV, slow disk", wav, ["--slow-read", "100"])]
        keys = ["stall_max_ms", "open_ms", "play_ms", "seek_ms", "close_ms", "ready_ms", "seek_landed_ms"]
        print(f"{args.runs} runs each, null sinks; milliseconds, medians")
        print(f"{'song':16}" + "".join(f"{k[:-3]:>16}" for k in keys))
        for name, path, extra in cases:
            rows = []
            for _ in range(args.runs):
                cmd = [play, path, "--null", "--stall-report", "--seconds", "0.5"] + extra
                out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     timeout=60).stdout
                fields = dict(kv.split("=") for kv in out.split() if "=" in kv)
                if "stall_max_ms" in fields:
                    rows.append({k: float(fields.get(k, "nan")) for k in keys})
            if not rows:
                print(f"{name:16} (no report)")
                continue
            med = {k: statistics.median(r[k] for r in rows) for k in keys}
            print(f"{name:16}" + "".join(f"{med[k]:16.2f}" for k in keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
