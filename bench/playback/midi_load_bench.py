#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a large MIDI file costs the engine: `tovela-play FILE --null` on dense format-1 files
of 1, 10, 20 and 50 MB (four busy tracks, running status: about 3 bytes an event), each
played for half a second. Prints the time from spawn to the song's first sound (or to its
refusal) and the peak resident memory (time(1)), medians of N runs. The engine refuses a song
of more than 8 million events (the 50 MB file holds about 17 million).

    bench/playback/midi_load_bench.py BUILD_DIR [--runs N] [--play PROGRAM] [--sizes 1,10,...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stall_bench import write_big_midi  # noqa: E402

TIME = shutil.which("time") or "/usr/bin/time"


def run(play, path):
    """Seconds to the first sound or the end of the run, whether it played, peak MB."""
    t0 = time.monotonic()
    p = subprocess.run([TIME, "-f", "peak_kb=%M", play, path, "--null", "--trace", "--seconds", "0.5"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    total = time.monotonic() - t0
    first = None
    for line in p.stdout.splitlines():
        if "first audio buffer" in line:
            first = float(line.split(" ms")[0]) / 1000
    peaks = [float(w.split("=")[1]) for w in p.stderr.split() if w.startswith("peak_kb=")]
    reason = ""
    if first is None:
        lines = [l for l in p.stderr.splitlines() if l.startswith("tovela-play:")]
        reason = lines[-1] if lines else "no sound"
    return (first if first is not None else total), first is not None, (peaks[-1] / 1024 if peaks else float("nan")), reason


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--play", help="another tovela-play to measure instead")
    ap.add_argument("--sizes", default="1,10,20,50")
    args = ap.parse_args()
    play = args.play or os.path.join(args.build, "bin", "tovela-play")
    print(f"{args.runs} runs each, null sinks; medians")
    print(f"{'file':>8} {'to sound/refusal s':>19} {'peak MB':>9}  outcome")
    with tempfile.TemporaryDirectory() as tmp:
        for mb in (int(x) for x in args.sizes.split(",")):
            path = os.path.join(tmp, f"dense{mb}.mid")
            write_big_midi(path, mb)
            rows = [run(play, path) for _ in range(args.runs)]
            secs = statistics.median(r[0] for r in rows)
            peak = statistics.median(r[2] for r in rows)
            outcome = "plays" if all(r[1] for r in rows) else (rows[-1][3] or "no sound")
            print(f"{mb:>6}MB {secs:19.2f} {peak:9.1f}  {outcome}")
            os.remove(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
