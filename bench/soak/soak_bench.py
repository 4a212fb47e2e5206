#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Soak: the jukebox plays a cassette of short songs round and round; resident memory, open
files and threads after 100 and after N song changes, one kind of song per run.

    bench/soak/soak_bench.py BUILD_DIR [--changes N] [--songs K] [--seconds S]
                             [--kinds wav,mp3,mid,rcp,zip] [--serial] [--json F]

Goal: resident memory grows by <= 1 MB between change 100 and change N, open files and
threads stay level. See README.md.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
sys.path.insert(0, os.path.join(HERE, "..", "playback"))
from app_bench import Jukebox, Xvfb, write_cassette  # noqa: E402
from cpu_bench import vlq, write_wav  # noqa: E402

KINDS = ("wav", "mp3", "mid", "rcp", "zip")


def write_one_note_midi(path, seconds, key, program=0):
    """A format-0 file with one note of `program` lasting the whole song (120 bpm, 480 ticks)."""
    ticks = int(seconds * 960)
    body = bytes([0x00, 0xC0, program, 0x00, 0x90, key, 90]) + vlq(ticks) + bytes([0x80, key, 0])
    body += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)


def write_recomposer(path, seconds, key):
    """A Recomposer v2 file: one track on channel 1, one note, 120 bpm, 48 steps a beat."""
    d = bytearray(0x586)
    d[0:30] = b"RCM-PC98V2.0(C)COME ON MUSIC\r\n"
    d[0x20:0x60] = b"soak".ljust(0x40)
    d[0x60:0x1B0] = b" " * 0x150
    d[0x1C0], d[0x1C1], d[0x1C2], d[0x1C3] = 48, 120, 4, 4
    d[0x1C6:0x1E6] = b" " * 0x20
    d[0x1E6] = 18
    for i in range(8):
        d[0x406 + i * 48 + 24:0x406 + i * 48 + 48] = b"\xf7" * 24
    steps = max(1, min(255, int(seconds * 96)))
    body = bytes([key, steps, steps, 100]) + b"\xfe" * 4
    size = 0x2C + len(body)
    header = bytearray(0x2C)
    header[0], header[1] = (size & 0xFC) | ((size >> 16) & 3), (size >> 8) & 0xFF
    header[2], header[4] = 1, 0
    header[8:44] = b" " * 36
    with open(path, "wb") as f:
        f.write(bytes(d) + bytes(header) + body)


def write_mp3(path, wav):
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={wav}", "!", "wavparse", "!", "audioconvert", "!",
                    "lamemp3enc", "!", "id3v2mux", "!", "filesink", f"location={path}"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_cassette(folder, kind, count, seconds):
    """A cassette of `count` songs of one kind; returns its path."""
    os.makedirs(folder, exist_ok=True)
    wav = os.path.join(folder, "tone.wav")
    if kind in ("wav", "mp3", "zip"):
        write_wav(wav, seconds)
    songs = []
    if kind == "mp3":
        write_mp3(os.path.join(folder, "tone.mp3"), wav)
    for i in range(count):
        p = os.path.join(folder, f"s{i:03d}.{kind}")
        if kind == "wav":
            shutil.copyfile(wav, p)
        elif kind == "mp3":
            shutil.copyfile(os.path.join(folder, "tone.mp3"), p)
        elif kind == "mid":
            # A program of its own per song: the synth's SoundFont is narrowed anew each time.
            write_one_note_midi(p, seconds, 48 + i % 36, (7 * i) % 128)
        elif kind == "rcp":
            write_recomposer(p, seconds, 48 + i % 36)
        elif kind == "zip":
            with zipfile.ZipFile(p, "w", zipfile.ZIP_DEFLATED) as z:
                z.write(wav, "song.wav")
            p = "*" + p + "\\song.wav"
        songs.append(p)
    cas = os.path.join(folder, f"{kind}.cas")
    write_cassette(cas, songs)
    return cas


def sample(pid):
    """(resident MB, open files, threads) of a running process."""
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) / 1024
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, len(os.listdir(f"/proc/{pid}/fd")), threads


def soak(build, display, tmp, kind, changes, count, seconds, early=100):
    cas = make_cassette(os.path.join(tmp, kind), kind, count, seconds)
    config = tempfile.mkdtemp(prefix=f"soak-{kind}-", dir=tmp)
    jb = Jukebox(build, display, config, [cas])
    started = lambda n: (lambda ls: sum(t.startswith("first audio buffer") for _, t in ls) >= n)  # noqa: E731
    try:
        t0 = time.monotonic()
        # A change's audio is out by the next "first audio buffer"; sampled right after it.
        jb.wait_for(started(early + 1), timeout=early * (seconds + 3) + 30)
        first = sample(jb.proc.pid)
        jb.wait_for(started(changes + 1), timeout=changes * (seconds + 3) + 30)
        last = sample(jb.proc.pid)
        wall = time.monotonic() - t0
    finally:
        jb.stop()
    return {"kind": kind, "at": [early, changes], "rss_mb": [first[0], last[0]], "files": [first[1], last[1]],
            "threads": [first[2], last[2]], "seconds": wall}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--changes", type=int, default=1000)
    ap.add_argument("--songs", type=int, default=40, help="songs on each cassette")
    ap.add_argument("--seconds", type=float, default=0.25, help="length of each song")
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--serial", action="store_true", help="one kind after the other (default: side by side)")
    ap.add_argument("--json")
    args = ap.parse_args()
    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in KINDS:
            raise SystemExit(f"unknown kind {k}; known: {','.join(KINDS)}")
    if "mp3" in kinds and not shutil.which("gst-launch-1.0"):
        raise SystemExit("mp3 needs gst-launch-1.0 and lamemp3enc")
    build = os.path.abspath(args.build)
    print(f"Soak: {args.changes} song changes per kind, cassettes of {args.songs} songs of "
          f"{args.seconds:g} s, null audio output; resident memory after 100 and {args.changes} changes")
    xvfb = Xvfb()
    tmp = tempfile.mkdtemp(prefix="tovela-soak-")
    results, errors = [], []

    def run(kind):
        try:
            results.append(soak(build, xvfb.display, tmp, kind, args.changes, args.songs, args.seconds))
        except Exception as e:  # reported below, the other kinds go on
            errors.append(f"{kind}: {e}")

    try:
        if args.serial:
            for k in kinds:
                run(k)
        else:
            workers = [threading.Thread(target=run, args=(k,)) for k in kinds]
            for w in workers:
                w.start()
            for w in workers:
                w.join()
    finally:
        xvfb.close()
        shutil.rmtree(tmp, ignore_errors=True)
    results.sort(key=lambda r: kinds.index(r["kind"]))
    print(f"{'kind':5} {'MB @100':>8} {'MB @' + str(args.changes):>9} {'growth':>7} {'files':>8} {'threads':>8} "
          f"{'time s':>7}  goal <= 1 MB")
    for r in results:
        growth = r["rss_mb"][1] - r["rss_mb"][0]
        # GStreamer's streaming threads come and go with the song in hand: one sample may
        # catch one or two more or fewer.
        level = abs(r["files"][1] - r["files"][0]) <= 2 and abs(r["threads"][1] - r["threads"][0]) <= 2
        ok = "met" if growth <= 1.0 and level else "NOT met"
        print(f"{r['kind']:5} {r['rss_mb'][0]:8.1f} {r['rss_mb'][1]:9.1f} {growth:+7.1f} "
              f"{r['files'][0]:>3}->{r['files'][1]:<3} {r['threads'][0]:>3}->{r['threads'][1]:<3} "
              f"{r['seconds']:7.0f}  {ok}")
    for e in errors:
        print("failed:", e)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
