#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU used while playing a WAV and a MIDI song through the jukebox's engine (tovela-play
--null), beside GStreamer's own playbin on the same WAV and the bare synth (fluidsynth's own
player) on the same MIDI: the steady CPU of S seconds of play, measured from 1.5 s after each
program's start. Null sinks, real-time pace; medians of N runs.

    bench/playback/cpu_bench.py BUILD_DIR [--runs N] [--seconds S]
"""
import argparse
import math
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def write_wav(path, seconds, rate=44100):
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<hh", int(8000 * math.sin(i * 0.0627)), int(8000 * math.sin(i * 0.05)))
                    for i in range(frames))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) +
                b"data" + struct.pack("<I", len(data)) + data)


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def write_midi(path, seconds):
    """A busy General MIDI arrangement: piano chords, bass, strings, drums, with tempo changes."""
    ppq = 480
    events = []  # (tick, bytes)
    tempi = [(0, 500000), (ppq * 8, 400000), (ppq * 16, 600000)]
    for tick, us in tempi:
        events.append((tick, b"\xff\x51\x03" + us.to_bytes(3, "big")))
    for ch, prog in ((0, 0), (1, 33), (2, 48)):
        events.append((0, bytes([0xC0 | ch, prog])))
    beats = int(seconds * 2.2) + 4
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
    for beat in range(beats):
        t = beat * ppq
        chord = chords[(beat // 4) % 4]
        for k in chord:
            events += [(t, bytes([0x90, k, 90])), (t + ppq - 10, bytes([0x80, k, 0]))]
        events += [(t, bytes([0x91, chord[0] - 24, 100])), (t + ppq // 2, bytes([0x81, chord[0] - 24, 0]))]
        if beat % 4 == 0:
            for k in chord:
                events += [(t, bytes([0x92, k + 12, 70])), (t + 4 * ppq - 10, bytes([0x82, k + 12, 0]))]
        for e in range(2):
            h = t + e * ppq // 2
            events += [(h, bytes([0x99, 42, 80])), (h + 60, bytes([0x89, 42, 0]))]
        events += [(t, bytes([0x99, 36 if beat % 2 == 0 else 38, 110])), (t + 100, bytes([0x89, 36 if beat % 2 == 0 else 38, 0]))]
    # cut at the wanted length: ms -> tick through the tempo map
    def tick_at(ms):
        acc, last_tick, last_us = 0.0, 0, 500000
        for tick, us in tempi:
            seg = (tick - last_tick) * last_us / ppq / 1000
            if acc + seg > ms:
                break
            acc, last_tick, last_us = acc + seg, tick, us
        return int(last_tick + (ms - acc) * 1000 * ppq / last_us)
    end = tick_at(seconds * 1000)
    events = sorted((e for e in events if e[0] < end), key=lambda e: e[0])
    body, last = b"", 0
    for tick, data in events:
        body += vlq(tick - last) + data
        last = tick
    body += vlq(end - last) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq) + b"MTrk" + struct.pack(">I", len(body)) + body)


SETTLE = 1.5  # seconds after the spawn before the steady measure starts


def proc_cpu(pid):
    """CPU seconds (user + system, every thread) the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_of(cmd, seconds):
    """CPU while playing, as a fraction of the wall time: from SETTLE seconds after the spawn
    (start-up done, the song playing) for `seconds`; the process must run that long."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE)
        c0, t0 = proc_cpu(p.pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = proc_cpu(p.pid), time.monotonic()
    finally:
        p.kill()
        p.wait()
    return c1 - c0, t1 - t0


def find_soundfont():
    for d in ("/usr/share/sounds/sf2", "/usr/share/sounds/sf3"):
        for name in ("FluidR3_GM.sf2", "default-GM.sf2", "TimGM6mb.sf2", "default-GM.sf3"):
            p = os.path.join(d, name)
            if os.path.exists(p):
                return os.path.realpath(p)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=10.0)
    args = ap.parse_args()
    play = os.path.join(args.build, "bin", "tovela-play")
    bare = os.path.join(args.build, "bin", "bare-synth-render")
    sf = find_soundfont()
    with tempfile.TemporaryDirectory() as tmp:
        wav, mid = os.path.join(tmp, "bench.wav"), os.path.join(tmp, "bench.mid")
        length = args.seconds + SETTLE + 2  # every program still plays when the measure ends
        write_wav(wav, length)
        write_midi(mid, length)
        sink = "fakesink sync=true"
        pairs = [
            ("WAV", [play, wav, "--null"],
             ["gst-launch-1.0", "-q", "playbin", "uri=file://" + wav, "audio-sink=" + sink, "video-sink=" + sink]),
            ("MIDI", [play, mid, "--null"], [bare, sf, mid, str(length)]),
        ]
        print(f"{args.runs} runs of {args.seconds:.0f} s each, null sinks; CPU as % of one core (median)")
        print(f"{'song':6} {'tovela-play':>12} {'reference':>12} {'ratio':>7}   reference")
        for name, ours, ref in pairs:
            a, b = [], []
            for _ in range(args.runs):
                cpu, wall = cpu_of(ours, args.seconds)
                a.append(100 * cpu / wall)
                cpu, wall = cpu_of(ref, args.seconds)
                b.append(100 * cpu / wall)
            ma, mb = statistics.median(a), statistics.median(b)
            ratio = ma / mb if mb > 0 else float("inf")
            print(f"{name:6} {ma:11.2f}% {mb:11.2f}% {ratio:7.2f}   {os.path.basename(ref[0])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
