#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The jukebox itself under Xvfb: the character's shuffle question left open while ten songs
end. Each end climbs the ladder a step; at the tenth the character goes home, the narration's
box is answered and the window closes as the exit command does, inside that turn. The shuffle
the open question would have made never runs: the cassette file keeps its order and no
question asks to save a change the user did not make (the exit save is on).

The character's draws are steered with TOVELA_DRAWS (the first turn draws the shuffle
situation). Exit 77 (skipped) without Xvfb or xdotool.

    scripts/outer-shuffle.py BIN_DIR      (KEEP=1 keeps the work folder)
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
_spec = importlib.util.spec_from_file_location("gate_latency", os.path.join(HERE, "gate-latency.py"))
gl = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gl)


def songs_and_titles(data):
    for encoding in ("utf-8-sig", "cp932"):
        try:
            lines = data.decode(encoding).split("\r\n")
            break
        except UnicodeDecodeError:
            continue
    first = lines.index("---")
    second = lines.index("---", first + 1)
    return lines[:first - 2], lines[first + 1:second]


def main():
    bin_dir = gl.programs_folder()
    if gl.lacks_tools():
        return 77
    work = tempfile.mkdtemp()
    procs = []
    log = os.path.join(work, "trace.txt")

    def texts():
        return [t for _, t in gl.trace(log)]

    try:
        xvfb, display = gl.start_xvfb()
        procs.append(xvfb)
        # The first three draws: a turn's chance (below 75 picks a situation), the situation
        # (0: shuffle) and its variant.
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TOVELA_TRACE="1",
                   TOVELA_DRAWS="0,0,0", LC_ALL="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(work, "config"))
        os.makedirs(os.path.join(work, "config", "tovela"))
        os.makedirs(os.path.join(work, "songs"))
        with open(os.path.join(work, "config", "tovela", "Tovela.ini"), "w", newline="") as f:
            f.write("[SETUP]\r\nAutoSave=1\r\n")
        # A first song long enough to switch the character on and answer its hello; then
        # short ones, more than the ten the ladder needs.
        titles = [f"曲{i}" for i in range(1, 15)]
        cas, _ = gl.tape(work, "テープ.cas", "s", titles, [6.0] + [1.2] * (len(titles) - 1))
        with open(cas, "rb") as f:
            before = f.read()

        app = subprocess.Popen([os.path.join(bin_dir, "tovela"), cas], env=env,
                               stdout=subprocess.DEVNULL, stderr=open(log, "w"))
        procs.append(app)

        window = lambda name: gl.find_window(env, name)
        key = lambda win, *keys: gl.press(env, win, *keys)

        if not gl.wait_for(lambda: any(t.startswith("playing ") for t in texts())
                           and window("^TOVELA - "), 30, app):
            raise gl.Failed("the main window did not appear or nothing played")
        main_win = window("^TOVELA - ")
        dialog_name = "ポンキチくんです"
        key(main_win, "alt+h")
        gl.wait_for(lambda: False, 0.4)
        key(main_win, "Up", "Return")
        hello = gl.wait_for(lambda: window(dialog_name), 10, app)
        if not hello:
            raise gl.Failed("the hello dialog did not appear")
        key(hello, "Return")  # 遊ぶ
        if not gl.wait_for(lambda: not window(dialog_name), 5, app):
            raise gl.Failed("the hello dialog was not answered")
        if any(t.startswith("song ended ") for t in texts()):
            raise gl.Failed("the first song ended before the hello was answered")

        # The first song's end: the turn draws the shuffle; its question is left open.
        if not gl.wait_for(lambda: "character: situation shuffle 0" in texts(), 20, app):
            raise gl.Failed("the shuffle situation was not drawn")
        # Ten song ends later the narration's box comes; its answer closes the window.
        if not gl.wait_for(lambda: "message box: TOVELA ナレーションシステム" in texts(), 60, app):
            raise gl.Failed("the tenth step's narration did not come")
        narration = gl.wait_for(lambda: window("^TOVELA ナレーションシステム$"), 10, app)
        if not narration:
            raise gl.Failed("the narration's box is not on the screen")
        key(narration, "Return")
        try:
            code = app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise gl.Failed("the program did not end after the narration")
        if code != 0:
            raise gl.Failed(f"the program ended with {code}")

        ignored = [int(t.split()[-1]) for t in texts() if t.startswith("character: ignored ")]
        if ignored != list(range(1, 11)):
            raise gl.Failed(f"the ladder did not climb one step a song to ten: {ignored}")
        boxes = [t for t in texts() if t.startswith("message box: ")]
        if boxes != ["message box: TOVELA ナレーションシステム"]:
            raise gl.Failed(f"a question the user did not cause was asked: {boxes}")
        with open(cas, "rb") as f:
            after = f.read()
        # The exit save may write the play place and another encoding; the songs and their
        # titles keep their order.
        if songs_and_titles(after) != songs_and_titles(before):
            raise gl.Failed("the cassette's songs were reordered")
        print("ladder under the shuffle question:", ignored)
        print("questions asked:", len(boxes))
        return 0
    except gl.Failed as e:
        print("FAILED:", e, file=sys.stderr)
        for t in texts()[-30:]:
            print("  ", t, file=sys.stderr)
        return 1
    finally:
        gl.clean_up(procs, work)

if __name__ == "__main__":
    sys.exit(main())
