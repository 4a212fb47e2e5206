# SPDX-License-Identifier: MIT
"""The jukebox side by side with other players, in one run, through a private audio server.

`app_bench.py BUILD_DIR --peers` starts a PulseAudio daemon of its own (own runtime folder,
one `module-null-sink` that consumes at real-time pace, anonymous access through its own
socket) and points every player at it. Then, round by round, each player plays the same
files while this script watches:

first audio  spawn to the first non-silent sample the server mixes. A `parec` recording of
             the null sink's monitor runs from before the spawn; each sample's time is its
             frame number on the sink's real-time timeline, anchored at the earliest delivery
             of any recorded block (so a late wake-up of this script does not count).
peak memory  VmHWM of the player's process tree after S seconds of play.
CPU          user + system time of every thread of the process tree (schedstat, ns) over
             S seconds of steady play, as % of one core.

Every player is checked to have opened a stream on the private server (its process id on a
sink input); a player that did not is reported and its figures dropped.
"""
import array
import glob
import json
import os
import pwd
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
import wave

RATE = 44100
QUIET = 64  # a sample above this (of 32767) counts as sound
TICK = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------------------------------
# Processes


def tree_of(root):
    """The process and its descendants (a wrapper such as cvlc execs, audacious may fork)."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                rest = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(rest[1]), []).append(int(stat.split("/")[2]))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def thread_times(pids):
    """{(pid, tid): CPU ns} for every thread; schedstat's run time is exact where /proc/PID/stat
    counts in clock ticks (10 ms: a fifth of a 0.5 % reading over 10 s)."""
    times = {}
    for pid in pids:
        for task in glob.glob(f"/proc/{pid}/task/*"):
            try:
                with open(task + "/schedstat") as f:
                    times[(pid, task)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                try:
                    with open(task + "/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    times[(pid, task)] = (int(fields[11]) + int(fields[12])) * 1_000_000_000 // TICK
                except (OSError, ValueError, IndexError):
                    pass
    return times


def cpu_percent(roots, seconds):
    """% of one core used by each process tree in `roots` over the next `seconds`. Threads born
    in the window count from zero; a thread that ends inside it loses its share (rare in
    steady play)."""
    trees = [tree_of(r) for r in roots]
    before = [thread_times(t) for t in trees]
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    out = []
    for root, b in zip(roots, before):
        after = thread_times(tree_of(root))
        ns = sum(v - b.get(k, 0) for k, v in after.items())
        out.append(100 * ns / 1e9 / wall)
    return out


def peak_mb(root):
    """Sum of VmHWM over the process tree, in MB; None once the process is gone."""
    total, seen = 0, False
    for pid in tree_of(root):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        total += int(line.split()[1])
                        seen = True
        except OSError:
            pass
    return total / 1024 if seen else None


# ---------------------------------------------------------------------------------------
# The private audio server and its monitor


class Pulse:
    """A PulseAudio daemon with one null sink named `bench`, reachable at env['PULSE_SERVER']."""

    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "pulse")
        os.makedirs(self.dir)
        os.chmod(tmp, 0o755)  # a player run as another user (cvlc refuses root) must reach the socket
        os.chmod(self.dir, 0o755)
        self.socket = os.path.join(self.dir, "native")
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        os.chmod(client_conf, 0o644)
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        daemon_env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime,
                          PULSE_STATE_PATH=os.path.join(self.dir, "state"),
                          XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        daemon_env.pop("PULSE_SERVER", None)
        self.log = open(os.path.join(self.dir, "daemon.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit=yes", "--log-target=stderr", "--log-level=error",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             "-L", f"module-null-sink sink_name=bench rate={RATE} channels=2 format=s16le"],
            env=daemon_env, stdout=self.log, stderr=self.log)
        # What every player gets: this server only, no autospawn of another, no session bus
        # (audacious would otherwise try to start one through X).
        self.env = {"PULSE_SERVER": "unix:" + self.socket, "PULSE_CLIENTCONFIG": client_conf,
                    "PULSE_SINK": "bench", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            if subprocess.run(["pactl", "info"], env=dict(os.environ, **self.env), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.1)
        self.close()
        raise RuntimeError("the private PulseAudio did not start; see " + self.log.name)

    def stream_pids(self):
        """Process ids of the clients that have a stream on the sink now."""
        out = subprocess.run(["pactl", "list", "sink-inputs"], env=dict(os.environ, **self.env),
                             capture_output=True, text=True).stdout
        pids = set()
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("application.process.id = "):
                try:
                    pids.add(int(line.split("=", 1)[1].strip().strip('"')))
                except ValueError:
                    pass
        return pids

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Monitor:
    """Records the null sink's monitor and finds when the first sound after arm() was mixed.

    Frame f of the recording was mixed at base + f / RATE, base being the earliest
    (arrival - frames so far / RATE) over every block read: blocks reach this script late
    by however long it was not scheduled, never early, so the minimum is the server's own
    timeline."""

    def __init__(self, pulse):
        self.env = dict(os.environ, **pulse.env)
        self.proc = subprocess.Popen(
            ["parec", "-d", "bench.monitor", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2",
             "--latency-msec=10"], env=self.env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.frames = 0
        self.base = float("inf")
        self.armed_at = None  # frame number from which sound counts
        self.sound = None  # frame number of the first sound after arming
        self.last_loud = 0  # frame number after the last sound before arming
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        rest = b""
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            now = time.monotonic()
            if not chunk:
                break
            data = rest + chunk
            usable = len(data) - len(data) % 4
            data, rest = data[:usable], data[usable:]
            samples = array.array("h")
            samples.frombytes(data)
            with self.cond:
                start = self.frames
                self.frames += len(samples) // 2
                self.base = min(self.base, now - self.frames / RATE)
                if samples and (max(samples) > QUIET or min(samples) < -QUIET):
                    if self.armed_at is None:
                        self.last_loud = self.frames
                    elif self.sound is None:
                        first = next(i for i, s in enumerate(samples) if abs(s) > QUIET)
                        self.sound = start + first // 2
                self.cond.notify_all()

    def wait_running(self, seconds=0.15, timeout=10):
        """Until the recording has run `seconds` in silence (the server's timeline is anchored
        and nothing of an earlier player is left). An idle null sink has rendered up to two
        seconds ahead and would deliver nothing until then: suspending and resuming it makes
        it start over at once at the recording's 10 ms."""
        deadline = time.monotonic() + timeout
        nudged = 0.0
        with self.cond:
            while self.frames - self.last_loud < seconds * RATE:
                now = time.monotonic()
                if now >= deadline or self.proc.poll() is not None:
                    raise RuntimeError("no silent recording from the private server's null sink")
                if self.frames == 0 and now - nudged > 0.3:
                    self.cond.release()
                    try:
                        time.sleep(0.03)  # parec connects first, so the sink resumes at its latency
                        for state in ("1", "0"):
                            subprocess.run(["pactl", "suspend-sink", "bench", state], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    finally:
                        self.cond.acquire()
                    nudged = time.monotonic()
                    continue
                self.cond.wait(min(deadline - now, 0.05))
            self.armed_at = self.frames

    def wait_sound(self, alive, timeout):
        """Monotonic time at which the first sound was mixed; None when `alive()` turns false
        or the time runs out first."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.sound is None:
                left = deadline - time.monotonic()
                if left <= 0 or not alive():
                    return None
                self.cond.wait(min(left, 0.05))
            return self.base + self.sound / RATE

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(2)


# ---------------------------------------------------------------------------------------
# Songs


def trim_leading_quiet(path):
    """Cuts what comes before the first clearly audible sample, so every player's first sound
    is the file's first frame."""
    with wave.open(path, "rb") as w:
        params = w.getparams()
        frames = w.readframes(params.nframes)
    samples = array.array("h")
    samples.frombytes(frames)
    first = next((i for i, s in enumerate(samples) if abs(s) > 4 * QUIET), 0)
    first -= first % params.nchannels
    with wave.open(path, "wb") as w:
        w.setparams(params)
        w.writeframes(samples[first:].tobytes())


def with_notes_off(src, dst):
    """A copy of a one-track MIDI file that silences every channel at its end: fluidsynth's
    file rendering runs on while a note sounds (the held strings would never end)."""
    with open(src, "rb") as f:
        data = f.read()
    assert data[14:18] == b"MTrk" and data.endswith(b"\xff\x2f\x00")
    body = data[22:-3]
    for ch in range(16):
        body += bytes([0xB0 | ch, 123, 0, 0, 0xB0 | ch, 120, 0, 0])
    body += b"\xff\x2f\x00"
    with open(dst, "wb") as f:
        f.write(data[:18] + len(body).to_bytes(4, "big") + body)


def make_songs(folder, seconds, soundfont, write_midi, write_wav, log):
    """song.wav (the busy MIDI arrangement rendered by fluidsynth where it is installed, else
    two tones), song.mp3 (lamemp3enc, with an ID3v2 tag, where GStreamer has the encoder) and
    song.mid; returns {kind: path} of those made."""
    songs = {}
    mid = os.path.join(folder, "song.mid")
    write_midi(mid, seconds)
    songs["mid"] = mid
    wav = os.path.join(folder, "song.wav")
    rendered = False
    if shutil.which("fluidsynth") and soundfont:
        ending = os.path.join(folder, "render.mid")
        with_notes_off(mid, ending)
        try:
            rendered = subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", wav, soundfont,
                                       ending], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      timeout=120).returncode == 0 and os.path.getsize(wav) > 1000
        except subprocess.TimeoutExpired:
            rendered = False
    if not rendered:
        write_wav(wav, seconds)
    trim_leading_quiet(wav)
    songs["wav"] = wav
    mp3 = os.path.join(folder, "song.mp3")
    if shutil.which("gst-launch-1.0"):
        for tagging in (["taginject", "tags=title=Bench,artist=Tovela", "!", "id3v2mux", "!"], []):
            cmd = ["gst-launch-1.0", "-q", "filesrc", f"location={wav}", "!", "wavparse", "!", "audioconvert", "!",
                   "lamemp3enc", "target=bitrate", "bitrate=192", "!", *tagging, "filesink", f"location={mp3}"]
            if subprocess.run(cmd, stdout=log, stderr=log).returncode == 0 and os.path.getsize(mp3) > 1000:
                songs["mp3"] = mp3
                break
    for p in songs.values():
        os.chmod(p, 0o644)
    return songs


# ---------------------------------------------------------------------------------------
# Players


class Running:
    """One started player: pid, spawn time, stop()."""

    def __init__(self, proc, spawned, graceful, jukebox=None):
        self.proc, self.spawned, self.graceful, self.jukebox = proc, spawned, graceful, jukebox
        self.pid = proc.pid

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.jukebox is not None:
            if self.graceful:
                self.jukebox.stop()
            else:
                self.proc.kill()
                self.proc.wait()
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5 if self.graceful else 2)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Player:
    """How to start one player on one song. role: 'ours' (the jukebox), 'engine' (its engine
    alone), 'peer' (counted for the best peer), 'floor' (the minimal Qt + GStreamer window:
    shown, not counted), 'reference' (shown, not counted, left out of the first-audio-only
    rounds)."""

    def __init__(self, name, role, kinds, argv, env=None, user=None, graceful=False, cwd=None, silent=False):
        self.name, self.role, self.kinds, self.argv = name, role, kinds, argv
        self.env, self.user, self.graceful, self.cwd = env or {}, user, graceful, cwd
        self.silent = silent  # plays into nothing: CPU and memory only

    def start(self, song, base_env, log):
        env = dict(os.environ, **base_env, **self.env)
        kwargs = {}
        if self.user:
            pw = pwd.getpwnam(self.user)
            kwargs = dict(user=pw.pw_uid, group=pw.pw_gid, extra_groups=[])
        spawned = time.monotonic()
        proc = subprocess.Popen(self.argv(song), env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                cwd=self.cwd, **kwargs)
        return Running(proc, spawned, self.graceful)


class TovelaPlayer(Player):
    """The jukebox with its window: a fresh data folder per start unless one is given. A song
    is given as a cassette of that one song, the way the jukebox plays at start (song names
    on its command line are added to the cassette, not played)."""

    def __init__(self, build, xvfb, tmp, Jukebox, write_cassette):
        super().__init__("tovela", "ours", {"wav", "mp3", "mid"}, None)
        self.build, self.xvfb, self.tmp, self.Jukebox = build, xvfb, tmp, Jukebox
        self.write_cassette = write_cassette
        self.count = 0

    def start(self, song, base_env, log, config=None):
        """With a data folder of its own (config) the run ends the ordinary way, saving its
        exit record for the next start; a run on a throw-away folder is killed."""
        keep = config is not None
        if config is None:
            self.count += 1
            config = os.path.join(self.tmp, f"tovela-{self.count}")
            os.makedirs(config)
        if song and not song.lower().endswith(".cas"):
            cas = os.path.splitext(song)[0] + "-" + os.path.splitext(song)[1][1:] + ".cas"
            if not os.path.exists(cas):
                self.write_cassette(cas, [song])
            song = cas
        jb = self.Jukebox(self.build, self.xvfb.display, config, [song] if song else [], extra_env=base_env)
        return Running(jb.proc, jb.spawned, keep, jukebox=jb)


def find_players(build, xvfb, tmp, soundfont, Jukebox, write_cassette):
    """Every player that is installed; the names of those skipped, with why."""
    players, skipped = [], []
    uri = lambda p: "file://" + p  # noqa: E731
    players.append(TovelaPlayer(build, xvfb, tmp, Jukebox, write_cassette))
    players.append(Player("tovela-play", "engine", {"wav", "mp3", "mid"},
                          lambda s: [os.path.join(build, "bin", "tovela-play"), s]))
    bare_window = os.path.join(build, "bench", "bare_qt_player")
    if os.path.exists(bare_window):
        # The floor of Qt 6 + GStreamer: a widget window (four-row list, progress bar) playing
        # through playbin; shown beside the jukebox, never the best peer.
        players.append(Player("BareQtWindow", "floor", {"wav", "mp3"}, lambda s: [bare_window, s],
                              env={"DISPLAY": xvfb.display, "QT_QPA_PLATFORM": "xcb"}))
    else:
        skipped.append("BareQtWindow (build/bench/bare_qt_player)")
    if shutil.which("gst-launch-1.0"):
        players.append(Player("gst playbin", "peer", {"wav", "mp3"},
                              lambda s: ["gst-launch-1.0", "-q", "playbin", "uri=" + uri(s)]))
    else:
        skipped.append("gst-launch-1.0 (gstreamer1.0-tools)")
    if shutil.which("audacious"):
        # A settled configuration, as on a desktop: the plugin registry is written by a
        # first start (not measured); the SoundFont is set for its MIDI plugin.
        conf = os.path.join(tmp, "audacious-config")
        os.makedirs(os.path.join(conf, "audacious"))
        with open(os.path.join(conf, "audacious", "config"), "w") as f:
            # The song named on the command line is what plays, not the one it quit on.
            f.write("[audacious]\nresume_playback_on_startup=FALSE\n\n")
            if soundfont:
                f.write(f"[amidiplug]\nfsyn_soundfont_file={soundfont}\n")
        players.append(Player("audacious -H", "peer", {"wav", "mp3", "mid"} if soundfont else {"wav", "mp3"},
                              lambda s: ["audacious", "-H", s], env={"XDG_CONFIG_HOME": conf}, graceful=True))
    else:
        skipped.append("audacious")
    if shutil.which("cvlc"):
        user = None
        if os.geteuid() == 0:  # VLC refuses to run as root
            user = "nobody"
        home = os.path.join(tmp, "vlc-home")
        os.makedirs(home)
        if user:
            pw = pwd.getpwnam(user)
            os.chown(home, pw.pw_uid, pw.pw_gid)
        players.append(Player("cvlc", "peer", {"wav", "mp3"},
                              lambda s: ["cvlc", "--play-and-exit", "--no-video", "--aout=pulse", s],
                              env={"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                                   "XDG_CACHE_HOME": os.path.join(home, ".cache")}, user=user, cwd=home))
    else:
        skipped.append("cvlc (vlc-bin, vlc-plugin-base)")
    if shutil.which("mpv"):
        players.append(Player("mpv", "peer", {"wav", "mp3"},
                              lambda s: ["mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pulse", s]))
    else:
        skipped.append("mpv")
    if shutil.which("fluidsynth") and soundfont:
        players.append(Player("fluidsynth", "reference", {"mid"},
                              lambda s: ["fluidsynth", "-a", "pulseaudio", "-i", "-n", "-q", soundfont, s]))
    else:
        skipped.append("fluidsynth")
    bare = os.path.join(build, "bin", "bare-synth-render")
    if os.path.exists(bare) and soundfont:
        players.append(Player("bare synth (null)", "reference", {"mid"}, lambda s: [bare, soundfont, s, "600"],
                              silent=True))
    return players, skipped


# ---------------------------------------------------------------------------------------
# Measuring


class Results:
    def __init__(self):
        self.rows = {}  # (measure, unit) -> {player: [values]}
        self.order = []
        self.roles = {}
        self.notes = []

    def add(self, measure, unit, player, value, role=None):
        key = (measure, unit)
        if key not in self.rows:
            self.rows[key] = {}
            self.order.append(key)
        self.rows[key].setdefault(player, [])
        if value is not None:
            self.rows[key][player].append(value)
        if role:
            self.roles[player] = role


def play_trial(pulse, player, song, kind, seconds, results, xvfb, log, full, label=None, config=None):
    """Start, first sound, and (full) S seconds of CPU and the peak memory; then stop."""
    label = label or kind.upper()
    if player.silent:
        if not full:
            return None
        run = player.start(song, pulse.env, log)
        try:
            time.sleep(0.5)
            cpu = cpu_percent([run.pid], seconds)[0]
            if run.alive():
                results.add(f"CPU playing {label}", "%", player.name, cpu, player.role)
                results.add(f"peak memory, {label}", "MB", player.name, peak_mb(run.pid), player.role)
        finally:
            run.stop()
        return None
    mon = Monitor(pulse)
    try:
        mon.wait_running()
        if isinstance(player, TovelaPlayer):
            run = player.start(song, pulse.env, log, config=config)
        else:
            run = player.start(song, pulse.env, log)
        heard = mon.wait_sound(run.alive, timeout=20)
    finally:
        mon.close()
    try:
        if heard is None:
            results.notes.append(f"{player.name}: no sound from {label} "
                                 f"({'exited' if not run.alive() else 'timed out'})")
            results.add(f"first audio, {label}", "s", player.name, None, player.role)
            return None
        if not (pulse.stream_pids() & set(tree_of(run.pid))):
            results.notes.append(f"{player.name}: {label} heard but no stream of its own on the server; dropped")
            return None
        results.add(f"first audio, {label}", "s", player.name, heard - run.spawned, player.role)
        if isinstance(player, TovelaPlayer) and kind in ("wav", "mp3"):
            written = run.jukebox.first("first audio buffer")
            if written is not None:
                results.add(f"first buffer written (trace), {label}", "s", "tovela", written - run.spawned, "ours")
        if not full:
            return run
        time.sleep(0.5)
        roots = [run.pid, pulse.proc.pid] + ([xvfb.proc.pid] if isinstance(player, TovelaPlayer) else [])
        cpu = cpu_percent(roots, seconds)
        if not run.alive():
            results.notes.append(f"{player.name}: ended during the CPU window of {label}")
            return None
        results.add(f"CPU playing {label}", "%", player.name, cpu[0], player.role)
        results.add(f"audio server CPU while playing {label}", "%", player.name, cpu[1], player.role)
        if len(cpu) > 2:
            results.add(f"X server CPU while tovela plays {label}", "%", "tovela", cpu[2], "ours")
        results.add(f"peak memory, {label}", "MB", player.name, peak_mb(run.pid), player.role)
        return run
    finally:
        run.stop()


def idle_trial(player, seconds, results, xvfb, pulse, log):
    run = player.start(None, pulse.env, log)
    try:
        run.jukebox.wait_for(lambda ls: any(t == "window shown" for _, t in ls))
        time.sleep(2)
        cpu = cpu_percent([run.pid, xvfb.proc.pid], seconds)
        results.add("CPU idle, window open, nothing playing", "%", "tovela", cpu[0], "ours")
        results.add("X server CPU while tovela idles", "%", "tovela", cpu[1], "ours")
        results.add("peak memory, idle", "MB", "tovela", peak_mb(run.pid), "ours")
    finally:
        run.stop()


def make_big_cassette(tmp, count, write_wav, write_cassette):
    folder = os.path.join(tmp, f"songs{count}")
    os.makedirs(folder)
    first = os.path.join(folder, "song00000.wav")
    write_wav(first, 60)
    songs = [first]
    for i in range(1, count):
        p = os.path.join(folder, f"song{i:05d}.wav")
        os.link(first, p)
        songs.append(p)
    cas = os.path.join(tmp, f"tape{count}.cas")
    write_cassette(cas, songs)
    return cas, songs


def restore_trials(pulse, tovela, cas, count, results, xvfb, log, run_no, tmp):
    """The big cassette given on the command line, then restored by a start without names
    (the first start's exit record points at it)."""
    config = os.path.join(tmp, f"restore-{run_no}")
    os.makedirs(config)
    label_cl = f"{count:,}-song cassette on the command line"
    label_re = f"{count:,}-song cassette restored"
    for label, song in ((label_cl, cas), (label_re, None)):
        mon = Monitor(pulse)
        try:
            mon.wait_running()
            run = tovela.start(song, pulse.env, log, config=config)
            heard = mon.wait_sound(run.alive, timeout=30)
        finally:
            mon.close()
        try:
            if heard is None:
                results.notes.append(f"tovela: no sound with the {label}")
                continue
            results.add(f"first audio, {label}", "s", "tovela", heard - run.spawned, "ours")
            time.sleep(1)
            results.add(f"peak memory, {label}", "MB", "tovela", peak_mb(run.pid), "ours")
        finally:
            run.stop()


def audacious_restore_config(tmp, songs):
    """A settled Audacious configuration whose one saved playlist holds the big cassette's
    songs (titles and lengths cached, as Audacious saves them), playing its first song."""
    conf = os.path.join(tmp, "audacious-restore")
    os.makedirs(os.path.join(conf, "audacious", "playlists"))
    with open(os.path.join(conf, "audacious", "config"), "w") as f:
        f.write("[audacious]\nresume_playback_on_startup=TRUE\n")
    with open(os.path.join(conf, "audacious", "playlists", "1000.audpl"), "w") as f:
        f.write("title=Bench\n")
        for song in songs:
            f.write(f"uri=file://{song}\ntitle={os.path.splitext(os.path.basename(song))[0]}\nlength=60000\n")
    with open(os.path.join(conf, "audacious", "playlists", "order"), "w") as f:
        f.write("1000")
    return conf


def audacious_restore_trial(pulse, player, conf, count, results, log, record=True):
    """Audacious started on its saved playlist of the big cassette's songs. Headless, it
    restores the playlist paused; its play switch (-p) makes it go on from the saved place,
    which is what the jukebox does by itself."""
    with open(os.path.join(conf, "audacious", "playlist-state"), "w") as f:
        f.write("active 0\nplaying 0\nplaylist 0\nposition 0\nresume-state 1\nresume-time 0\n")
    restoring = Player(player.name, player.role, player.kinds, lambda s: ["audacious", "-H", "-p"],
                       env={"XDG_CONFIG_HOME": conf}, graceful=True)
    label = f"{count:,}-song cassette restored"
    mon = Monitor(pulse)
    try:
        mon.wait_running()
        run = restoring.start(None, pulse.env, log)
        heard = mon.wait_sound(run.alive, timeout=30)
    finally:
        mon.close()
    try:
        if heard is None:
            results.notes.append("audacious -H -p: did not play its saved playlist")
            return
        if record:
            results.add(f"first audio, {label}", "s", player.name, heard - run.spawned, player.role)
        time.sleep(1)
        if record:
            results.add(f"peak memory, {label}", "MB", player.name, peak_mb(run.pid), player.role)
    finally:
        run.stop()


def google_benchmarks(build, results, log):
    """Every Google Benchmark program in BUILD_DIR/bench, with the median of its repetitions.
    Their scratch files go to /dev/shm where there is one: making 10,000 files on a shared
    disk takes minutes, and the timed parts read them back from the page cache either way."""
    env = dict(os.environ)
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        env["TMPDIR"] = "/dev/shm"
    for exe in sorted(glob.glob(os.path.join(build, "bench", "*_bench"))):
        if not os.access(exe, os.X_OK):
            continue
        out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=5"], env=env,
                             capture_output=True, text=True)
        log.write(out.stderr)
        try:
            data = json.loads(out.stdout)
        except json.JSONDecodeError:
            results.notes.append(f"{os.path.basename(exe)}: no result ({out.returncode})")
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"]).split("/iterations:")[0]
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            results.add(f"{os.path.basename(exe)} {name}", "ms", "tovela", b["real_time"] * scale, "ours")


# ---------------------------------------------------------------------------------------
# The table


def spread(xs):
    return f"{min(xs):.3g}–{max(xs):.3g}" if len(xs) > 1 else ""


def fmt(v, unit):
    if unit == "s":
        return f"{v:.3f}"
    if unit == "%":
        return f"{v:.2f}"
    return f"{v:.1f}"


def _of(allm, measure, player):
    return allm[measure][player]


GOALS = [  # (measure starts with, test on (this measure's medians, every measure's), text)
    ("first audio, WAV", lambda m, a: m["tovela"] <= m["gst playbin"], "≤ 1.0 × gst playbin"),
    ("first audio, MP3", lambda m, a: m["tovela"] <= m["gst playbin"], "≤ 1.0 × gst playbin"),
    ("first audio, 10,000-song cassette",
     lambda m, a: m["tovela"] <= _of(a, "first audio, WAV (s)", "gst playbin"), "≤ 1.0 × gst playbin's WAV"),
    ("peak memory, WAV", lambda m, a: m["tovela"] <= m["BareQtWindow"], "≤ 1.0 × BareQtWindow"),
    ("peak memory, MP3", lambda m, a: m["tovela"] <= _of(a, "peak memory, WAV (MB)", "BareQtWindow"),
     "≤ 1.0 × BareQtWindow's WAV"),
    ("peak memory, 10,000-song cassette", lambda m, a: m["tovela"] <= 50, "≤ 50 MB"),
    ("peak memory, MIDI", lambda m, a: m["tovela"] <= 55, "≤ 55 MB"),
    ("CPU playing WAV", lambda m, a: m["tovela"] <= 1.2 * m["tovela-play"], "≤ 1.2 × tovela-play"),
    ("CPU playing MP3", lambda m, a: m["tovela"] <= 1.2 * m["tovela-play"], "≤ 1.2 × tovela-play"),
    ("CPU playing MIDI", lambda m, a: m["tovela"] <= m["audacious -H"], "≤ audacious"),
    ("CPU idle", lambda m, a: m["tovela"] <= 0.1, "≤ 0.1 %"),
    ("gap between songs", lambda m, a: m["tovela"] <= 60, "≤ 60 ms"),
    ("editing_bench BM_DropTreeOf10000OnCassetteOf10000", lambda m, a: m["tovela"] < 100, "< 100 ms"),
    ("cassette_bench BM_WriteCassette", lambda m, a: m["tovela"] < 5, "< 5 ms"),
    ("cassette_bench BM_ReadCassette", lambda m, a: m["tovela"] < 5, "< 5 ms"),
]


def goal_of(measure, medians, every):
    for prefix, test, text in GOALS:
        if measure.startswith(prefix):
            try:
                return f"goal {text}: {'met' if test(medians, every) else 'NOT met'}"
            except (KeyError, ZeroDivisionError):
                return f"goal {text}"
    return ""


def table(results, markdown=False, before=None):
    """One row per measure and player: median, spread (min–max) and number of samples, ratio
    to tovela and to the best peer (the lowest median among the other players; the engine
    alone and the references are shown but not counted), tovela's goal; with `before` (the
    samples of an earlier run, from --json) that run's median and the change."""
    head = ["measure", "player", "median", "min–max", "n", "×tovela", "×best peer", "best peer / goal"]
    if before is not None:
        head[5:5] = ["before", "change"]
    rows = []
    every = {f"{m} ({u})": {p: statistics.median(xs) for p, xs in results.rows[(m, u)].items() if xs}
             for m, u in results.order}
    for measure, unit in results.order:
        per = results.rows[(measure, unit)]
        medians = {p: statistics.median(xs) for p, xs in per.items() if xs}
        peers = {p: m for p, m in medians.items() if results.roles.get(p) == "peer"}
        best = min(peers, key=peers.get) if peers else None
        alone = len(per) == 1
        earlier = (before or {}).get(f"{measure} ({unit})", {})
        for i, (p, xs) in enumerate(per.items()):
            label = f"{measure} ({unit})" if i == 0 else ""
            if not xs:
                row = [label, p, "–", "failed", "0", "", "", ""]
            else:
                m = medians[p]
                rt = f"{m / medians['tovela']:.2f}" if medians.get("tovela") and not alone else ""
                rb = f"{m / peers[best]:.2f}" if best and peers[best] else ""
                note = ""
                if p == "tovela":
                    note = "; ".join(x for x in ((f"best: {best}" if best else ""), goal_of(measure, medians, every)) if x)
                row = [label, p, fmt(m, unit), spread([round(x, 3) for x in xs]), str(len(xs)), rt, rb, note]
            if before is not None:
                old = earlier.get(p) or []
                if old and xs:
                    om = statistics.median(old)
                    row[5:5] = [fmt(om, unit), f"{100 * (medians[p] - om) / om:+.0f} %" if om else ""]
                else:
                    row[5:5] = [fmt(statistics.median(old), unit) if old else "", ""]
            rows.append(row)
    lines = []
    if markdown:
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|" + "---|" * len(head))
        for r in rows:
            lines.append("| " + " | ".join(c.replace("|", "/") for c in r) + " |")
    else:
        widths = [max([len(h)] + [len(r[i]) for r in rows]) for i, h in enumerate(head)]
        align = ["<", "<"] + [">"] * (len(head) - 3) + ["<"]
        for r in [head] + rows:
            lines.append("  ".join(f"{c:{a}{w}}" for c, a, w in zip(r, align, widths)).rstrip())
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------


def run(args, build, xvfb, tmp, Jukebox, write_cassette, write_wav, write_midi, find_soundfont, measure_gap):
    sections = set(args.only.split(",")) if args.only_given else {"play", "midi", "idle", "restore", "gap", "google"}
    seconds = args.seconds
    first_runs = max(args.runs, args.first_runs)
    for tool in ("pulseaudio", "parec", "pactl"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed for --peers (bench/app/setup-peers.sh installs it and the peers)")
    log = open(os.path.join(tmp, "players.log"), "w")
    soundfont = find_soundfont()
    pulse = Pulse(tmp)
    results = Results()
    t_start = time.monotonic()

    def guarded(what, fn, *a, **kw):
        """A failing trial is noted and the run goes on."""
        try:
            return fn(*a, **kw)
        except Exception as e:  # noqa: BLE001 (any failure of one player must not end the run)
            results.notes.append(f"{what}: {type(e).__name__}: {e}")
            return None

    try:
        songs_dir = os.path.join(tmp, "songs")
        os.makedirs(songs_dir)
        songs = make_songs(songs_dir, max(30.0, seconds + 12), soundfont, write_midi, write_wav, log)
        players, skipped = find_players(build, xvfb, tmp, soundfont, Jukebox, write_cassette)
        # Every GStreamer user (the jukebox, its engine, playbin) takes the PulseAudio sink,
        # as on a desktop: autoaudiosink ranks it first, this makes sure of it.
        pulse.env["GST_PLUGIN_FEATURE_RANK"] = "pulsesink:MAX"
        print(f"Side by side through a private PulseAudio null sink; {args.runs} rounds of {seconds:.0f} s of play "
              f"(first audio: {first_runs} rounds); players: {', '.join(p.name for p in players)}"
              + (f"; not installed: {', '.join(skipped)}" if skipped else ""), flush=True)
        if "mp3" not in songs:
            results.notes.append("no MP3: GStreamer's lamemp3enc is missing (gstreamer1.0-plugins-good)")
        if not soundfont:
            results.notes.append("no General MIDI SoundFont: MIDI rows skipped")
        kinds = [k for k in ("wav", "mp3") if k in songs and "play" in sections]
        if "midi" in sections and soundfont:
            kinds.append("mid")
        # A first start of each player, not measured: caches, plugin registries, the disk.
        for p in players:
            for k in kinds[:1]:
                if k in p.kinds:
                    guarded(f"{p.name} warm-up", play_trial, pulse, p, songs[k], k, 0, Results(), xvfb, log,
                            full=False)
        big = aud = None
        if "restore" in sections:
            big, big_songs = make_big_cassette(tmp, args.songs, write_wav, write_cassette)
            aud = next((p for p in players if p.name == "audacious -H"), None)
            if aud:
                aud_conf = audacious_restore_config(tmp, big_songs)
                guarded("audacious restore warm-up", audacious_restore_trial, pulse, aud, aud_conf, args.songs,
                        Results(), log)
        for rnd in range(first_runs):
            full = rnd < args.runs
            for k in kinds:
                for p in players:
                    if k not in p.kinds:
                        continue
                    if not full and p.role == "reference":
                        continue
                    label = "MIDI" if k == "mid" else k.upper()
                    guarded(f"{p.name} {label}", play_trial, pulse, p, songs[k], k, seconds, results, xvfb, log,
                            full, label=label)
            if big:
                guarded("tovela restore", restore_trials, pulse, players[0], big, args.songs, results, xvfb, log,
                        rnd, tmp)
                if aud:
                    guarded("audacious restore", audacious_restore_trial, pulse, aud, aud_conf, args.songs, results,
                            log)
            if full and "idle" in sections:
                guarded("tovela idle", idle_trial, players[0], seconds, results, xvfb, pulse, log)
            print(f"  round {rnd + 1} of {first_runs} done ({time.monotonic() - t_start:.0f} s)", flush=True)
        if "gap" in sections:
            gaps = guarded("gap", measure_gap, build, xvfb, tmp, max(1, args.runs // 2), 11, pulse.env) or {}
            for kind, values in gaps.items():
                for g in values:
                    results.add(f"gap between songs, {'MIDI' if kind == 'mid' else kind.upper()}", "ms", "tovela", g,
                                "ours")
        if "google" in sections:
            guarded("Google Benchmarks", google_benchmarks, build, results, log)
    finally:
        pulse.close()
        log.close()
    before = None
    if args.compare:
        with open(args.compare) as f:
            before = json.load(f)
    print()
    print(table(results, before=before))
    for n in results.notes:
        print("note:", n)
    print(f"({time.monotonic() - t_start:.0f} s in all)")
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table(results, markdown=True, before=before) + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({f"{m} ({u})": v for (m, u), v in results.rows.items()}, f, indent=1, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit("run through app_bench.py BUILD_DIR --peers")
