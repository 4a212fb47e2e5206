#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""First audio and peak memory of the engine alone: `tovela-play FILE --trace` from its spawn
to its "first audio buffer" line (the first buffer written to a playing audio sink), and the
process's peak resident memory (from time(1)), for a WAV, an MP3 (with an ID3v2 tag) and a MIDI song. The
engine plays into a private PulseAudio server with a null sink that consumes in real time (as
on a desktop) when `pulseaudio` is installed, else into its null sinks (--null). Medians of N.

    bench/playback/first_audio_bench.py BUILD_DIR [--runs N] [--play PROGRAM]
"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpu_bench import write_midi, write_wav  # noqa: E402
from stall_bench import write_mp3  # noqa: E402


class PrivatePulse:
    """A PulseAudio server of our own, with one null sink; None when not installed."""

    def __init__(self, tmp):
        self.proc = None
        self.env = None
        if not shutil.which("pulseaudio"):
            return
        runtime = os.path.join(tmp, "pulse")
        os.makedirs(runtime, exist_ok=True)
        env = dict(os.environ, PULSE_RUNTIME_PATH=runtime, XDG_RUNTIME_DIR=runtime,
                   HOME=tmp, PULSE_STATE_PATH=runtime)
        env.pop("PULSE_SERVER", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=bench",
             "--load=module-always-sink"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                self.env = env
                return
            time.sleep(0.05)
        self.close()

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()
            self.proc = None


TIME = shutil.which("time") or "/usr/bin/time"


def first_audio(cmd, env, timeout=20):
    """Seconds from spawn to the first-audio line, and the peak resident memory in MB.

    The peak comes from time(1): the rusage of a child forked from this script would count
    the script's own memory, copied into the child before it runs the program."""
    t0 = time.monotonic()
    p = subprocess.Popen([TIME, "-f", "peak_kb=%M"] + cmd, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env, text=True)
    first = None
    buf = ""
    while first is None and time.monotonic() - t0 < timeout:
        r, _, _ = select.select([p.stdout], [], [], 0.5)
        if not r:
            continue
        line = p.stdout.readline()
        if not line:
            break
        if "first audio buffer" in line:
            first = time.monotonic() - t0
        buf += line
    p.stdout.read()
    err = p.stderr.read()
    p.wait()
    peaks = [float(w.split("=")[1]) for w in err.split() if w.startswith("peak_kb=")]
    return first, (peaks[-1] / 1024.0 if peaks else float("nan"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--play", help="another tovela-play to measure instead")
    args = ap.parse_args()
    play = args.play or os.path.join(args.build, "bin", "tovela-play")
    with tempfile.TemporaryDirectory() as tmp:
        wav, mp3, mid = (os.path.join(tmp, n) for n in ("song.wav", "song.mp3", "song.mid"))
        write_wav(wav, 3)
        write_mp3(mp3, 3)
        write_midi(mid, 3)
        pulse = PrivatePulse(tmp)
        env = pulse.env or dict(os.environ)
        sinks = [] if pulse.env else ["--null"]
        print(f"{args.runs} runs each; {'private PulseAudio null sink' if pulse.env else 'null sinks'}; "
              "medians")
        print(f"{'song':6} {'first audio ms':>15} {'peak MB':>9}")
        try:
            for name, path in (("WAV", wav), ("MP3", mp3), ("MIDI", mid)):
                firsts, peaks = [], []
                for _ in range(args.runs):
                    first, peak = first_audio([play, path, "--trace", "--seconds", "0.3"] + sinks, env)
                    if first is not None:
                        firsts.append(first * 1000)
                    peaks.append(peak)
                fa = f"{statistics.median(firsts):15.1f}" if firsts else f"{'-':>15}"
                print(f"{name:6} {fa} {statistics.median(peaks):9.1f}")
        finally:
            pulse.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
