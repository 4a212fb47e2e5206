#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whole-program benchmarks of the jukebox: `tovela` itself runs under Xvfb with its
diagnostic trace on (TOVELA_TRACE=1), which stamps the moments measured here with the
monotonic clock this script also reads.

    bench/app/app_bench.py BUILD_DIR --peers [--runs N] [--first-runs N] [--seconds S] ...
    bench/app/app_bench.py BUILD_DIR [--runs N] [--seconds S] [--only cpu,startup,gap,handoff,link]

--peers  the jukebox beside other players (audacious -H, cvlc, mpv, gst-launch playbin, its
         engine alone) through a private PulseAudio, in one table: first audio heard, peak
         memory, CPU while playing and idle, the gap between songs, the Google Benchmarks.
         See peers.py and README.md. Without it, the jukebox alone on null sinks:

cpu      CPU (% of one core, median of N) while the jukebox plays a WAV and a MIDI song for
         S seconds, side by side in each run with the engine alone (tovela-play), GStreamer's
         own playbin on the same WAV and the bare synth on the same MIDI. The X server's
         share is shown apart. Goals: WAV <= 1 %, MIDI within 1.2x of the bare synth.
startup  start with a 10,000-song cassette (given on the command line, then restored by a
         start without names) to the first audio buffer written, playing; peak memory of the
         run. A three-song cassette beside it shows what the songs cost. Goals: <= 0.25 s,
         <= 90 MB.
gap      end of one song's stream to the next song's first audio buffer, cassettes of 1 s
         WAV and MIDI songs played round. Goal: < 100 ms.
"""
import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "playback"))
sys.path.insert(0, HERE)
from cpu_bench import find_soundfont, write_midi, write_wav  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
HEAD = "[tovela-trace "


def cpu_seconds(pid):
    """User + system CPU seconds of a process (all its threads) so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([r], [], [], 0.5)[0]:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip():
            self.proc.kill()
            raise SystemExit("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class Jukebox:
    """One run of tovela; its trace lines are collected as (monotonic seconds, text)."""

    def __init__(self, build, display, config, args, extra_env=None):
        env = dict(os.environ, **(extra_env or {}))
        env.update(XDG_CONFIG_HOME=config, DISPLAY=display, QT_QPA_PLATFORM="xcb", TOVELA_TRACE="1",
                   XDG_RUNTIME_DIR=config)
        self.lines = []
        self.cond = threading.Condition()
        self.spawned = time.monotonic()
        self.proc = subprocess.Popen([os.path.join(build, "bin", "tovela"), *args], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if not line.startswith(HEAD) or "] " not in line:
                continue
            stamp, text = line[len(HEAD):].split("] ", 1)
            with self.cond:
                self.lines.append((float(stamp), text))
                self.cond.notify_all()

    def wait_for(self, done, timeout=30):
        """The lines once done(lines) holds; raises when the deadline passes first."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not done(self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise RuntimeError("tovela did not get there: " + repr(self.lines[-3:]))
                self.cond.wait(min(left, 0.2))
            return list(self.lines)

    def first(self, prefix):
        with self.cond:
            return next((t for t, text in self.lines if text.startswith(prefix)), None)

    def peak_mb(self):
        """VmHWM: the peak resident memory of the program's own image (ru_maxrss would carry
        this script's peak over the fork), or None once the process has let go of it."""
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return None

    def stop(self):
        """SIGTERM (the window closes the ordinary way, saving); returns the peak memory in MB
        of the whole run, exit included."""
        peak = self.peak_mb() or 0.0
        self.proc.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            peak = max(peak, self.peak_mb() or 0.0)
            if self.proc.poll() is not None:
                self.reader.join(5)
                return peak
            time.sleep(0.005)
        self.proc.kill()
        self.proc.wait()
        raise RuntimeError("tovela did not end on SIGTERM")


def write_cassette(path, songs):
    titles = [os.path.splitext(os.path.basename(s))[0] for s in songs]
    lines = songs + ["0", "0", "---"] + titles + ["---", str(len(songs) + 2)]
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def percentile(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))] if xs else float("nan")


def sample_cpu(pids, seconds):
    before = [cpu_seconds(p) for p in pids]
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    return [100 * (cpu_seconds(p) - b) / wall for p, b in zip(pids, before)]


def bench_cpu(build, xvfb, tmp, runs, seconds):
    wav, mid = os.path.join(tmp, "cpu.wav"), os.path.join(tmp, "cpu.mid")
    # Longer than the window, so every sample is taken while the song plays.
    write_wav(wav, seconds + 4)
    write_midi(mid, seconds + 4)
    sf = find_soundfont()
    play = os.path.join(build, "bin", "tovela-play")
    bare = os.path.join(build, "bin", "bare-synth-render")
    sink = "fakesink sync=true"
    refs = {
        "WAV": ["gst-launch-1.0", "-q", "playbin", "uri=file://" + wav, "audio-sink=" + sink, "video-sink=" + sink],
        "MIDI": [bare, sf, mid, str(seconds + 4)],
    }
    print(f"CPU while playing, {runs} runs of {seconds:.0f} s, % of one core (median)")
    print(f"{'song':5} {'tovela':>8} {'(X server)':>10} {'engine':>8} {'reference':>10} {'ratio':>6}   reference")
    for name, song in (("WAV", wav), ("MIDI", mid)):
        app, xserver, engine, ref = [], [], [], []
        for run in range(runs):
            config = os.path.join(tmp, f"cpu-{name}-{run}")
            os.makedirs(config)
            cas = os.path.join(config, "one.cas")
            write_cassette(cas, [song])
            jb = Jukebox(build, xvfb.display, config, [cas])
            jb.wait_for(lambda lines: any(t.startswith("first audio buffer") for _, t in lines))
            time.sleep(0.5)  # the window's first paints are start-up, not play
            a, x = sample_cpu([jb.proc.pid, xvfb.proc.pid], seconds)
            jb.stop()
            app.append(a)
            xserver.append(x)
            for cmd, out in (([play, song, "--null"], engine), (refs[name], ref)):
                p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
                out.append(sample_cpu([p.pid], seconds)[0])
                p.kill()
                p.wait()
        ma, mr = median(app), median(ref)
        print(f"{name:5} {ma:7.2f}% {median(xserver):9.2f}% {median(engine):7.2f}% {mr:9.2f}% "
              f"{ma / mr if mr else float('inf'):6.2f}   {os.path.basename(refs[name][0])}")


def bench_link(build, xvfb, tmp, runs, seconds):
    """CPU of the jukebox playing a WAV with the companion display link on and off."""
    wav = os.path.join(tmp, "link.wav")
    write_wav(wav, seconds + 4)
    print(f"CPU while playing a WAV, display link off and on, {runs} runs of {seconds:.0f} s (median)")
    cpu = {0: [], 1: []}
    for run in range(runs):
        for on in (0, 1):  # alternately, so the machine's load falls on both alike
            config = os.path.join(tmp, f"link-{on}-{run}")
            os.makedirs(os.path.join(config, "tovela"))
            with open(os.path.join(config, "tovela", "Tovela.ini"), "w", newline="") as f:
                f.write(f"[SETUP]\r\nMirusuke={on}\r\n")
            cas = os.path.join(config, "one.cas")
            write_cassette(cas, [wav])
            jb = Jukebox(build, xvfb.display, config, [cas])
            jb.wait_for(lambda lines: any(t.startswith("first audio buffer") for _, t in lines))
            time.sleep(0.5)
            cpu[on].append(sample_cpu([jb.proc.pid], seconds)[0])
            jb.stop()
    off, on = median(cpu[0]), median(cpu[1])
    print(f"  link off {off:.2f}%   link on {on:.2f}%   difference {on - off:+.2f}% of one core")


def bench_startup(build, xvfb, tmp, runs, songs_count):
    folder = os.path.join(tmp, f"songs{songs_count}")
    os.makedirs(folder)
    first = os.path.join(folder, "song00000.wav")
    write_wav(first, 5)
    songs = [first]
    for i in range(1, songs_count):
        p = os.path.join(folder, f"song{i:05d}.wav")
        os.link(first, p)
        songs.append(p)
    cas = os.path.join(tmp, f"tape{songs_count}.cas")
    write_cassette(cas, songs)
    results = {"command line": ([], []), "restored": ([], [])}
    for run in range(runs):
        config = os.path.join(tmp, f"start-{songs_count}-{run}")
        os.makedirs(config)
        for label, args in (("command line", [cas]), ("restored", [])):
            jb = Jukebox(build, xvfb.display, config, args)
            jb.wait_for(lambda lines: any(t.startswith("first audio buffer") for _, t in lines))
            jb.wait_for(lambda lines: any(t == "window shown" for _, t in lines))
            started = jb.first("first audio buffer") - jb.spawned
            time.sleep(1)
            peak = jb.stop()
            results[label][0].append(started)
            results[label][1].append(peak)
    for label, (starts, peaks) in results.items():
        print(f"{songs_count:6} songs, {label:12}  first audio buffer {median(starts):6.3f} s "
              f"(min {min(starts):.3f}, max {max(starts):.3f})   peak memory {median(peaks):6.1f} MB")


def measure_gap(build, xvfb, tmp, runs, songs_count, extra_env=None):
    """{"wav": [ms...], "mid": [ms...]}: end of stream to the next song's first audio buffer."""
    out = {}
    for kind in ("wav", "mid"):
        folder = os.path.join(tmp, f"gap-{kind}")
        os.makedirs(folder, exist_ok=True)
        songs = []
        for i in range(songs_count):
            p = os.path.join(folder, f"g{i:02d}.{kind}")
            if not os.path.exists(p):
                (write_wav if kind == "wav" else write_midi)(p, 1.0)
            songs.append(p)
        cas = os.path.join(folder, "gap.cas")
        write_cassette(cas, songs)
        gaps = out.setdefault(kind, [])
        for run in range(runs):
            config = tempfile.mkdtemp(prefix=f"gap-{kind}-{run}-", dir=tmp)
            jb = Jukebox(build, xvfb.display, config, [cas], extra_env=extra_env)
            lines = jb.wait_for(
                lambda ls: sum(t.startswith("first audio buffer") for _, t in ls) > songs_count,
                timeout=songs_count * 3 + 20)
            jb.stop()
            ended = None
            for t, text in lines:
                if text.startswith("end of stream"):
                    ended = t
                elif text.startswith("first audio buffer") and ended is not None:
                    gaps.append(1000 * (t - ended))
                    ended = None
    return out


def bench_gap(build, xvfb, tmp, runs, songs_count):
    print(f"Gap between songs: {songs_count} songs of 1 s played round, {runs} runs; "
          "end of stream to the next song's first audio buffer")
    for kind, gaps in measure_gap(build, xvfb, tmp, runs, songs_count).items():
        print(f"{kind.upper():5} median {median(gaps):6.1f} ms   p90 {percentile(gaps, 90):6.1f} ms   "
              f"min {min(gaps):6.1f} ms   max {max(gaps):6.1f} ms   ({len(gaps)} gaps)")


def bench_handoff(build, xvfb, tmp, runs):
    """A later start with a cassette while a copy runs: from the later copy's exit (it has
    handed its names over) to the running copy playing the handed cassette."""
    folder = os.path.join(tmp, "handoff")
    os.makedirs(folder)
    a_song, b_song = os.path.join(folder, "a.wav"), os.path.join(folder, "b.wav")
    write_wav(a_song, 30)
    write_wav(b_song, 30)
    a, b = os.path.join(folder, "a.cas"), os.path.join(folder, "b.cas")
    write_cassette(a, [a_song])
    write_cassette(b, [b_song])

    def played_b(lines):
        return next((t for t, text in lines if text.startswith("playing") and text.endswith(b_song)), None)

    times = []
    for run in range(runs):
        config = os.path.join(tmp, f"handoff-{run}")
        os.makedirs(config)
        jb = Jukebox(build, xvfb.display, config, [a])
        jb.wait_for(lambda ls: any(t == "window shown" for _, t in ls))
        jb.wait_for(lambda ls: any(t.startswith("first audio buffer") for _, t in ls))
        env = dict(os.environ, XDG_CONFIG_HOME=config, DISPLAY=xvfb.display, XDG_RUNTIME_DIR=config)
        subprocess.run([os.path.join(build, "bin", "tovela"), b], env=env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        handed = time.monotonic()
        opened = played_b(jb.wait_for(lambda ls: played_b(ls) is not None))
        times.append(1000 * (opened - handed))
        jb.stop()
    print(f"Hand-off to the running copy: median {median(times):6.1f} ms   max {max(times):6.1f} ms   "
          f"({runs} runs; goal 100 ms)")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=None,
                    help="rounds (default 5; with --peers 3)")
    ap.add_argument("--seconds", type=float, default=None,
                    help="CPU window in seconds (default 10; with --peers 6)")
    ap.add_argument("--songs", type=int, default=10000)
    ap.add_argument("--only", default=None,
                    help="sections: cpu,startup,gap,handoff,link (with --peers: play,midi,idle,restore,gap,google)")
    ap.add_argument("--peers", action="store_true",
                    help="one table of the jukebox and the installed peers through a private PulseAudio")
    ap.add_argument("--first-runs", type=int, default=5,
                    help="with --peers: rounds of first audio alone (at least --runs; default 5)")
    ap.add_argument("--markdown", help="with --peers: write the table as Markdown to this file too")
    ap.add_argument("--json", help="with --peers: write every sample to this file too")
    ap.add_argument("--compare", help="with --peers: a --json file of an earlier run, shown beside")
    args = ap.parse_args()
    args.only_given, args.seconds_given = args.only is not None, args.seconds is not None
    if args.runs is None:
        args.runs = 3 if args.peers else 5
    if args.seconds is None:
        args.seconds = 6.0 if args.peers else 10.0
    if args.only is None:
        args.only = "cpu,startup,gap,handoff"
    build = os.path.abspath(args.build)
    for prog in ("tovela", "tovela-play", "bare-synth-render"):
        if not os.path.exists(os.path.join(build, "bin", prog)):
            raise SystemExit(f"{prog} is not built in {build}/bin")
    if not shutil.which("Xvfb"):
        raise SystemExit("Xvfb is needed (apt-get install xvfb)")
    only = set(args.only.split(","))
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            if args.peers:
                sys.dont_write_bytecode = True  # no __pycache__ in the source tree
                import peers
                return peers.run(args, build, xvfb, tmp, Jukebox, write_cassette, write_wav, write_midi,
                                 find_soundfont, measure_gap)
            if "cpu" in only:
                bench_cpu(build, xvfb, tmp, args.runs, args.seconds)
            if "startup" in only:
                print(f"Start-up to the first audio buffer written, playing; {args.runs} runs (median)")
                bench_startup(build, xvfb, tmp, args.runs, 3)
                bench_startup(build, xvfb, tmp, args.runs, args.songs)
            if "gap" in only:
                bench_gap(build, xvfb, tmp, max(1, args.runs // 2), 11)
            if "handoff" in only:
                bench_handoff(build, xvfb, tmp, args.runs)
            if "link" in only:
                bench_link(build, xvfb, tmp, args.runs, args.seconds)
    finally:
        xvfb.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
