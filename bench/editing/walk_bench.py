#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A folder of many songs handed to a running jukebox while a cassette of short songs plays:
how long the window thread goes without serving its timers (TOVELA_STALL_WATCH), how long
the music stops (the longest gap between two songs starting), and how long the walk takes
from the hand-off to its songs in the cassette. Real program, offscreen, trace on; medians of
N runs.

    bench/editing/walk_bench.py BUILD_DIR [--runs N] [--files N] [--tovela PROGRAM]

--tovela names another tovela (for instance one built from an older commit) to compare.
"""
import argparse
import os
import re
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TRACE = re.compile(r"^\[tovela-trace ([0-9.]+)\] (.*)$")


def wav_silence(path, ms, rate=8000):
    frames = rate * ms // 1000
    data = b"\0\0" * frames
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) +
                b"data" + struct.pack("<I", len(data)) + data)


def midi_with_name(path, name):
    """A format-0 file whose track name is the title the walk reads."""
    text = name.encode()
    body = b"\x00\xff\x03" + bytes([len(text)]) + text + b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)


def make_folder(root, files):
    """`files` songs in folders of 500, the walk's usual mix of kinds."""
    for i in range(files):
        sub = os.path.join(root, f"disc{i // 500:03}")
        os.makedirs(sub, exist_ok=True)
        if i % 2:
            midi_with_name(os.path.join(sub, f"{i:05}.mid"), f"Song {i}")
        else:
            wav_silence(os.path.join(sub, f"{i:05}.wav"), 10)


def cassette(path, songs):
    lines = songs + ["0", "0", "---"] + [os.path.basename(s) for s in songs] + ["---", str(len(songs) + 2)]
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode() + b"\r\n")


def read_trace(path):
    out = []
    with open(path, errors="replace") as f:
        for line in f:
            m = TRACE.match(line.rstrip("\n"))
            if m:
                out.append((float(m.group(1)), m.group(2)))
    return out


def wait_for(path, done, deadline):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        t = read_trace(path)
        if done(t):
            return t
        time.sleep(0.05)
    return None


def one_run(tovela, folder, songs, tmp, run):
    config = os.path.join(tmp, f"config{run}")
    os.makedirs(os.path.join(config, "tovela"))
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               QT_QPA_PLATFORM="offscreen", TOVELA_TRACE="1", TOVELA_STALL_WATCH="1")
    cas = os.path.join(tmp, "short.cas")
    trace = os.path.join(tmp, f"trace{run}.txt")
    with open(trace, "w") as err:
        app = subprocess.Popen([tovela, cas], env=env, stdout=subprocess.DEVNULL, stderr=err)
    try:
        # A few songs first: the usual time from one song's start to the next one's.
        if not wait_for(trace, lambda t: sum(x.startswith("playing ") for _, x in t) >= 3, 60):
            return None
        subprocess.run([tovela, folder], env=env, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

        def walked(t):
            taken = next((at for at, x in t if x == "hand-off taken"), None)
            if taken is None:
                return False
            if any(x == "long work lands" for _, x in t):
                return True
            # Without a worker the next song can start only once the walk has ended.
            out = any(x == "long work out" for _, x in t)
            return not out and any(at > taken and x.startswith("playing ") for at, x in t)

        if not wait_for(trace, walked, 600):
            return None
        time.sleep(1.0)  # a few more songs after the walk
    finally:
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=60)
    t = read_trace(trace)
    taken = next(at for at, x in t if x == "hand-off taken")
    landed = next((at for at, x in t if x == "long work lands"), None)
    starts = [at for at, x in t if x.startswith("playing ")]
    if landed is None:  # no worker: the walk ends where the next song starts
        landed = next(at for at in starts if at > taken)
    stalls = [int(m.group(1)) for _, x in t for m in [re.match(r"window stall: (\d+) ms", x)] if m]
    gaps = [b - a for a, b in zip(starts, starts[1:]) if b > taken]
    usual = [b - a for a, b in zip(starts, starts[1:]) if b < taken]
    return {"walk_ms": (landed - taken) * 1000, "stall_max_ms": max(stalls, default=0),
            "song_to_song_ms": statistics.median(usual or [0]) * 1000,
            "music_gap_max_ms": max(gaps, default=0) * 1000,
            "songs_during_walk": sum(taken < at < landed for at in starts)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--tovela", help="another tovela to measure instead")
    args = ap.parse_args()
    tovela = os.path.abspath(args.tovela or os.path.join(args.build, "bin", "tovela"))
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "many")
        make_folder(folder, args.files)
        songs = []
        for i in range(8):
            songs.append(os.path.join(tmp, f"short{i}.wav"))
            wav_silence(songs[-1], 300)
        cassette(os.path.join(tmp, "short.cas"), songs)
        rows = [r for r in (one_run(tovela, folder, songs, tmp, k) for k in range(args.runs)) if r]
        if not rows:
            print("no run finished")
            return 1
        print(f"{args.files} files, {len(rows)} runs, 0.3 s songs; medians")
        for key in rows[0]:
            print(f"  {key:18} {statistics.median(r[key] for r in rows):10.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
