#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The jukebox itself under Xvfb, checked for what the user and the display program see while
the character's dialog waits and when a song's end stops play:

1. the character's greeting left open over five songs of 1.5 s: all five play, each end climbs
   the ladder one step, and the window (with its tray tip) and the display link show the song
   in play soon after its start;
2. a later copy's cassette is taken while that dialog still waits;
3. with "stop after one song" chosen in the display program (the dialog still open), the end
   of a 2.6 s song reaches the display link as 停止 / Play=0.

Each is a condition that must hold within a deadline (generous, for a loaded machine); the
latencies measured from the program's trace (one monotonic clock for both copies) are
printed. Exit 77 (skipped) without Xvfb or xdotool.

    scripts/gate-latency.py BIN_DIR
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

DEADLINE_SHOW_S = 1.0  # song start -> window and link
DEADLINE_HANDOFF_S = 2.0  # later copy's hand-off -> taken
DEADLINE_STOP_S = 1.0  # song end -> link shows the stop


def tone(path, seconds):
    rate = 22050
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(rate * seconds)):
            v = 3000 if (i // 40) % 2 else -3000
            frames += int(v).to_bytes(2, "little", signed=True)
        w.writeframes(bytes(frames))


def cassette(path, songs, titles):
    lines = songs + ["0", "0", "---"] + titles + ["---", str(len(titles) + 2)]
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def tape(work, name, prefix, titles, seconds):
    """A cassette `name` in `work` of tones (songs/PREFIXn.wav, each of its length in
    `seconds`) with `titles`; returns its path and the songs' paths."""
    songs = []
    for i, length in enumerate(seconds):
        songs.append(os.path.join(work, "songs", f"{prefix}{i:02}.wav"))
        tone(songs[-1], length)
    path = os.path.join(work, name)
    cassette(path, songs, titles)
    return path, songs


def trace(path):
    out = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("[tovela-trace ") and "] " in line:
                    head, text = line.rstrip("\n").split("] ", 1)
                    out.append((float(head[len("[tovela-trace "):]), text))
    except FileNotFoundError:
        pass
    return out


def wait_for(condition, seconds, app=None):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        if app is not None and app.poll() is not None:
            return None
        time.sleep(0.02)
    return None


class Failed(Exception):
    pass


def start_xvfb():
    """Starts Xvfb on a free display; returns the process and the display's name."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(w)
    # Xvfb writes the display's number and a newline once it takes connections.
    got = b""
    while not got.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        got += chunk
    os.close(r)
    number = got.decode().strip()
    if not number.isdigit():
        xvfb.kill()
        xvfb.wait()
        raise Failed("Xvfb did not start")
    return xvfb, ":" + number


def clean_up(procs, work):
    """Ends what is still running, last started first, and removes the work folder (kept with
    KEEP=1, for a look at what went wrong)."""
    for p in reversed(procs):
        if p.poll() is None:
            p.kill()
            p.wait()
    if os.environ.get("KEEP"):
        print("kept", work, file=sys.stderr)
    else:
        shutil.rmtree(work, ignore_errors=True)


def programs_folder():
    return os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")


def lacks_tools():
    """Says which tool a run under Xvfb needs and the machine has not."""
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed", file=sys.stderr)
            return True
    return False


def find_window(env, name):
    """The first visible window whose name matches `name`, or None."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                         env=env, capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def press(env, win, *keys):
    """Focuses `win` and types `keys` there."""
    subprocess.run(["xdotool", "windowfocus", "--sync", win], env=env)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=env)


def main():
    bin_dir = programs_folder()
    if lacks_tools():
        return 77
    here = os.path.dirname(os.path.realpath(__file__))
    work = tempfile.mkdtemp()
    procs = []
    try:
        xvfb, display = start_xvfb()
        procs.append(xvfb)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TOVELA_TRACE="1",
                   LC_ALL="C.UTF-8", XDG_CONFIG_HOME=os.path.join(work, "config"))
        os.makedirs(os.path.join(work, "config", "tovela"))
        os.makedirs(os.path.join(work, "songs"))
        ini = os.path.join(work, "config", "tovela", "Tovela.ini")
        with open(ini, "w", newline="") as f:
            f.write("[SETUP]\r\nAutoSave=1\r\nMirusuke=1\r\n")
        titles = [f"曲{i}" for i in range(1, 13)]
        first_cas, songs = tape(work, "テープ.cas", "s", titles, [1.5] * len(titles))
        later_titles = ["後A", "後B", "後C"]
        later_cas, later = tape(work, "後のテープ.cas", "later", later_titles, [2.6] * 3)

        log1 = os.path.join(work, "trace1.txt")
        app = subprocess.Popen([os.path.join(bin_dir, "tovela"), first_cas], env=env,
                               stdout=subprocess.DEVNULL, stderr=open(log1, "w"))
        procs.append(app)

        def texts():
            return [t for _, t in trace(log1)]

        def count(prefix):
            return sum(1 for t in texts() if t.startswith(prefix))

        window = lambda name: find_window(env, name)
        key = lambda win, *keys: press(env, win, *keys)

        if not wait_for(lambda: count("playing ") > 0 and window("^TOVELA - "), 30, app):
            raise Failed("the main window did not appear or nothing played")
        main_win = window("^TOVELA - ")

        def character_item():
            key(main_win, "alt+h")
            time.sleep(0.4)
            key(main_win, "Up", "Return")

        dialog_name = "ポンキチくんです"
        # Switched on: its hello, closed by the close box, leaves it pending; the menu item
        # then shows the greeting, which is left open.
        character_item()
        hello = wait_for(lambda: window(dialog_name), 10, app)
        if not hello:
            raise Failed("the hello dialog did not appear")
        subprocess.run([os.path.join(here, "x-close-window.py"), hello], env=env)
        if not wait_for(lambda: not window(dialog_name), 5, app):
            raise Failed("the hello dialog did not close")
        character_item()
        greeting = wait_for(lambda: window(dialog_name), 10, app)
        if not greeting:
            raise Failed("the greeting did not appear")
        opened_at = len(trace(log1))
        # One song more than the five measured: the last of them has been shown by then.
        if not wait_for(lambda: sum(1 for _, t in trace(log1)[opened_at:]
                                    if t.startswith("playing ")) >= 7, 30, app):
            raise Failed("five songs did not play under the dialog")
        under = trace(log1)[opened_at:]
        starts = [(at, t) for at, t in under if t.startswith("playing ")][1:6]
        show_lat, link_lat = [], []
        for at, text in starts:
            n = int(text.split()[1])
            title = titles[n - 1]
            shown = next((a for a, t in under if a >= at and t.startswith("shown: " + title)), None)
            linked = next((a for a, t in under if a >= at and t.startswith(f"link: {title} Play=1")),
                          None)
            if shown is None or linked is None:
                raise Failed(f"song {n} was not shown (window {shown}, link {linked})")
            show_lat.append(shown - at)
            link_lat.append(linked - at)
        ignored = [int(t.split()[-1]) for _, t in under if t.startswith("character: ignored ")]
        steps = [b - a for a, b in zip(ignored, ignored[1:])]
        if len(ignored) < 5 or any(s != 1 for s in steps):
            raise Failed(f"the ladder did not climb one step a song: {ignored}")
        if max(show_lat + link_lat) > DEADLINE_SHOW_S:
            raise Failed(f"a song was shown late: window {show_lat}, link {link_lat}")

        # A later copy hands its cassette over while the dialog still waits.
        log2 = os.path.join(work, "trace2.txt")
        later_copy = subprocess.run([os.path.join(bin_dir, "tovela"), later_cas], env=env,
                                    stdout=subprocess.DEVNULL, stderr=open(log2, "w"), timeout=30)
        handed = next((a for a, t in trace(log2) if t == "handed off"), None)
        if later_copy.returncode != 0 or handed is None:
            raise Failed("the later copy did not hand its cassette over")
        taken = wait_for(lambda: next((a for a, t in trace(log1) if a >= handed
                                       and t == "hand-off taken"), None), DEADLINE_HANDOFF_S, app)
        if taken is None:
            raise Failed("the hand-off was not taken while the dialog waited")
        if not window(dialog_name):
            raise Failed("the dialog went away before the hand-off was taken")
        handoff_lat = taken - handed
        if not wait_for(lambda: any(t.startswith("playing 1 from 0 ms: " + later[0])
                                    for t in texts()), 10, app):
            raise Failed("the handed cassette did not play")

        # Still under the dialog, the display program chooses stop after one song (a press
        # there rewrites the file the jukebox watches).
        with open(ini, "rb") as f:
            content = f.read()
        tmp = ini + ".press"
        with open(tmp, "wb") as f:
            f.write(content.replace(b"How=0", b"How=2"))
        os.replace(tmp, ini)
        mark = len(trace(log1))
        ended = wait_for(lambda: next((a for a, t in trace(log1)[mark:]
                                       if t.startswith("song ended ")), None), 10, app)
        if ended is None:
            raise Failed("no song ended after the choice")
        stopped = wait_for(lambda: next((a for a, t in trace(log1)
                                         if a >= ended and t.startswith("link: 停止 Play=0")),
                                        None), DEADLINE_STOP_S, app)
        if stopped is None:
            raise Failed("the stop did not reach the display link")
        stop_lat = stopped - ended
        # And the file the display program reads says so.
        with open(ini, "rb") as f:
            section = f.read().split(b"[MIRUSUKE]")[-1]
        stop_song = [b"PlaySong=" + "停止".encode(e) for e in ("cp932", "utf-8")]
        if not any(s in section for s in stop_song) or b"\nPlay=0" not in section:
            raise Failed("the settings file does not show the stop")

        ms = lambda v: f"{v * 1000:.1f} ms"
        print("window shows the song (median, max):", ms(statistics.median(show_lat)),
              ms(max(show_lat)))
        print("display link shows the song (median, max):", ms(statistics.median(link_lat)),
              ms(max(link_lat)))
        print("ladder under the dialog:", ignored)
        print("hand-off taken after the later copy wrote it:", ms(handoff_lat))
        print("stop after one song reaches the link:", ms(stop_lat))
        return 0
    except Failed as e:
        print("FAILED:", e, file=sys.stderr)
        for _, t in trace(os.path.join(work, "trace1.txt"))[-25:]:
            print("  ", t, file=sys.stderr)
        return 1
    finally:
        clean_up(procs, work)


if __name__ == "__main__":
    sys.exit(main())
