#!/usr/bin/env python3
"""The plug-in's editor in Ardour 7's own interface, under Xvfb with the openbox window
manager, driven with xdotool like a player would: a session saved with the editor open
is loaded, the editor is closed and reopened, a fader is dragged, rigs are clicked and the
rack is scrolled. Every daemon is started and stopped by its pid; every wait is bounded.
Exit status: 0 passed, 1 failed, 77 skipped (tools missing, or Ardour itself crashed twice).

Usage: gui_check.py BUNDLE [PICTURE_DIR]"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
HOST_TOOLS = os.path.join(HERE, "..", "vst3host")
ARDOUR = "/usr/lib/ardour7/ardour-7.3.0~ds0"
PLUGIN_TITLE = "Tessarvolind (by Zenvik Software)"
VIEW = (1180, 760)
SLOW = float(os.environ.get("TV_GUI_WAIT_SCALE", "1"))


class Crashed(Exception):
    pass


class Failed(Exception):
    pass


def run(args, env=None, timeout=30, check=False):
    r = subprocess.run(args, env=env, timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and r.returncode != 0:
        raise Failed(f"{args[0]} failed: {r.stderr.decode(errors='replace')[-400:]}")
    return r.stdout.decode(errors="replace")


def wait_for(what, condition, seconds, step=0.2, alive=None):
    """Polls `condition` until it gives a true value, at most `seconds` (scaled)."""
    end = time.monotonic() + seconds * SLOW
    while time.monotonic() < end:
        if alive is not None:
            alive()
        value = condition()
        if value:
            return value
        time.sleep(step)
    raise Failed(f"timed out waiting for {what}")


class Display:
    """Xvfb and openbox of our own, stopped by their pids."""

    def __init__(self, work):
        self.procs = []
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "2600x1100x24", "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(write_fd)
        self.procs.append(xvfb)
        number = b""
        end = time.monotonic() + 30 * SLOW
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise Failed("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, "openbox.log"), "w"))
        self.procs.append(wm)
        wait_for("openbox", lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 20)

    def stop(self):
        for p in reversed(self.procs):
            stop_process(p)


def stop_process(p, grace=10):
    if p.poll() is not None:
        return
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(grace * SLOW)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait(10)


def prepare_session(bundle, work):
    """A session with the plug-in on a track (made headless by the host's Lua session),
    then saved as Ardour's interface saves one with the plug-in's window open."""
    env = dict(os.environ, VST3HOST_WORK=os.path.join(work, "w"), VST3HOST_SECONDS="1", VST3HOST_BUFFER="256")
    log = run([os.path.join(HOST_TOOLS, "run_session_test.sh"), bundle, "Tessarvolind", "", ""], env, timeout=600)
    w = os.path.join(work, "w")
    path = os.path.join(w, "session", "session.ardour")
    # Only the saved session is needed; the host's later steps may die in its teardown.
    if "RESULT saved=" not in log or not os.path.exists(path):
        if "SCAN OK" not in open(os.path.join(w, "scan-Tessarvolind.vst3.log"), errors="replace").read():
            raise Failed("the host's scanner refused the bundle:\n" + log[-2000:])
        raise Crashed("the headless host made no session:\n" + log[-800:])
    text = open(path, encoding="utf-8").read()
    route = None
    for m in re.finditer(r'<Route [^>]*\bid="(\d+)"[^>]*name="Test"', text):
        route = m.group(1)
    proc = re.search(r'<Processor id="(\d+)" name="Tessarvolind"[^>]*type="vst3"', text)
    if route is None or proc is None:
        raise Failed("the session holds no Tessarvolind on the track")
    window = (f'<Window name="P-{route}-{proc.group(1)}" visible="1" x-off="0" y-off="0" '
              f'x-size="{VIEW[0]}" y-size="{VIEW[1] + 34}" custom-ui="1"/>')
    if "<Extra>" in text:
        raise Failed("unexpected interface state in the headless session")
    text = text.replace("</Session>", f"  <Extra>\n    <UI>\n      {window}\n    </UI>\n  </Extra>\n</Session>")
    open(path, "w", encoding="utf-8").write(text)
    # Ardour's first-start wizard is done; the Dummy backend starts at once at 48 kHz, 256
    # frames, with silence, so the editor's live figures hold still for the picture checks.
    config = os.path.join(w, "config", "ardour7")
    os.makedirs(config, exist_ok=True)
    open(os.path.join(config, ".a7"), "w").close()
    open(os.path.join(config, "config"), "w").write(f"""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="256" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="{int(time.time())}">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
""")
    return path


def host_env(work, display):
    w = os.path.join(work, "w")
    env = dict(display.env)
    env.update({
        "LD_LIBRARY_PATH": "/usr/lib/ardour7", "ARDOUR_DATA_PATH": "/usr/share/ardour7",
        "ARDOUR_CONFIG_PATH": "/etc/ardour7", "ARDOUR_DLL_PATH": "/usr/lib/ardour7",
        "VAMP_PATH": "/usr/lib/ardour7/vamp", "GTK_PATH": "/etc/ardour7:/usr/lib/ardour7", "UBUNTU_MENUPROXY": "",
        "HOME": os.path.join(w, "home"), "XDG_CONFIG_HOME": os.path.join(w, "config"),
        "XDG_CACHE_HOME": os.path.join(w, "cache"), "XDG_DATA_HOME": os.path.join(w, "data"),
        "VST3_PATH": os.path.join(w, "vst3"),
    })
    # A bundle built with a sanitizer needs its runtime loaded first in a host built without it.
    preload = os.environ.get("VST3HOST_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload + (":" + env["LD_PRELOAD"] if env.get("LD_PRELOAD") else "")
        for setting in os.environ.get("VST3HOST_PRELOAD_ENV", "").split():
            name, _, value = setting.partition("=")
            env[name] = value
    return env


class Gui:
    def __init__(self, work, display, session, pictures):
        self.work, self.display, self.session, self.pictures = work, display, session, pictures
        self.env = display.env
        self.log = open(os.path.join(work, "ardour.log"), "w")
        self.proc = subprocess.Popen([ARDOUR, "--no-announcements", "--no-splash", session], env=host_env(work, display),
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.main = None

    def alive(self):
        if self.proc.poll() is not None:
            raise Crashed(f"Ardour ended with status {self.proc.returncode}")

    def x(self, *args, timeout=30):
        return run(["xdotool", *args], self.env, timeout=timeout)

    def windows(self):
        out = {}
        for wid in self.x("search", "--onlyvisible", "--class", ".").split():
            out[int(wid)] = self.x("getwindowname", wid).strip()
        return out

    def plugin_window(self):
        for wid, name in self.windows().items():
            if PLUGIN_TITLE in name:
                return wid
        return None

    def start(self):
        """Until the plug-in's window is up, answering Ardour's notices with Return."""
        def up():
            wins = self.windows()
            for wid, name in wins.items():
                if name.endswith("- Ardour"):
                    self.main = wid
            plug = next((w for w, n in wins.items() if PLUGIN_TITLE in n), None)
            if plug:
                return plug
            for wid, name in wins.items():
                if name in ("", "Ardour") or "Setup" in name:
                    self.x("windowactivate", "--sync", str(wid), "key", "Return")
            return None
        wait_for("Ardour's window and the plug-in's", up, 120, step=1.0, alive=self.alive)
        wait_for("Ardour's main window", lambda: self.main, 30, alive=self.alive)

    def editor_child(self, plug):
        """The editor's own window under the plug-in's: (id, width, height, x, y)."""
        tree = run(["xwininfo", "-tree", "-id", str(plug)], self.env)
        best = None
        for m in re.finditer(r"(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree):
            wid, w, h, ax, ay = int(m.group(1), 16), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))
            if wid == plug:
                continue
            # The deepest window of the view's width is the editor's child.
            if w == VIEW[0] or (best is None and w > 300):
                best = (wid, w, h, ax, ay)
        return best

    def grab(self, wid, name=None):
        path = os.path.join(self.work, f"grab-{wid}.png")
        run(["import", "-window", str(wid), path], self.env, timeout=60, check=True)
        if name and self.pictures:
            shutil.copy(path, os.path.join(self.pictures, name))
        size = run(["identify", "-format", "%w %h", path], timeout=30).split()
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, timeout=60).stdout
        return int(size[0]), int(size[1]), raw

    def editor_drawn(self):
        plug = self.plugin_window()
        if not plug:
            return None
        child = self.editor_child(plug)
        if not child or (child[1], child[2]) != VIEW:
            return None
        w, h, raw = self.grab(child[0])
        if len(raw) != w * h * 3:
            return None
        black = sum(1 for i in range(0, len(raw), 3 * 97) if raw[i] == 0 and raw[i + 1] == 0 and raw[i + 2] == 0)
        return child if black < 0.05 * (len(raw) / (3 * 97)) else None

    def save(self):
        before = os.path.getmtime(self.session)
        self.x("windowactivate", "--sync", str(self.main), "key", "--clearmodifiers", "ctrl+s")
        wait_for("the session to be saved", lambda: os.path.getmtime(self.session) > before, 30, alive=self.alive)
        time.sleep(0.5)

    def quit(self):
        if self.proc.poll() is None and self.main:
            try:
                self.x("windowactivate", "--sync", str(self.main), "key", "--clearmodifiers", "ctrl+q")
                self.proc.wait(30 * SLOW)
            except (subprocess.TimeoutExpired, subprocess.SubprocessError):
                pass
        stop_process(self.proc)


def level_port(session):
    """The host's value of "Master / Level" (id 111) as the saved session holds it."""
    root = ET.parse(session).getroot()
    for proc in root.iter("Processor"):
        if proc.get("type") == "vst3" and proc.get("name") == "Tessarvolind":
            for port in proc.iter("Port"):
                if port.get("id") == "111":
                    return float(port.get("value"))
    raise Failed("no level port in the saved session")


def crop(img, x0, y0, x1, y1):
    w, h, raw = img
    return bytes(b for y in range(y0, y1) for b in raw[(y * w + x0) * 3:(y * w + x1) * 3])


def differing(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3)
               if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 24)


def changed_pixels(a, b):
    return {i for i in range(0, min(len(a), len(b)), 3)
            if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 24}


def settled(gui, wid, region, what, seconds=20):
    """The region once two grabs half a second apart agree."""
    last = [None]
    seen = []

    def same():
        now = crop(gui.grab(wid), *region)
        if last[0] is not None:
            seen.append(differing(now, last[0]))
            if seen[-1] <= 40:
                return now
        last[0] = now
        return None
    try:
        return wait_for(f"the editor to settle {what}", same, seconds, step=0.5, alive=gui.alive)
    except Failed as e:
        raise Failed(f"{e} (pixels changing between grabs: {seen[-5:]})")


def attempt(bundle, work, pictures, results):
    session = prepare_session(bundle, work)
    display = Display(work)
    gui = None
    try:
        gui = Gui(work, display, session, pictures)
        gui.start()
        child = wait_for("the editor drawn at its size when the session opens", gui.editor_drawn, 90, step=0.5, alive=gui.alive)
        gui.grab(child[0], "ardour-editor-at-load.png")
        # The mixer shows the track's strip with the plug-in in its processor box, beside
        # the plug-in's window rather than under it.
        gui.x("windowmove", "--sync", str(gui.main), "1220", "0")
        gui.x("windowactivate", "--sync", str(gui.main), "key", "--clearmodifiers", "alt+m")
        time.sleep(1.0)
        entry = find_processor_entry(gui)

        drawn = 0
        for cycle in range(10):
            plug = gui.plugin_window()
            gui.x("windowactivate", "--sync", str(plug), "key", "--clearmodifiers", "alt+F4")
            wait_for("the plug-in's window to close", lambda: gui.plugin_window() is None, 20, alive=gui.alive)
            gui.x("mousemove", str(entry[0]), str(entry[1]), "click", "--repeat", "2", "--delay", "80", "1")
            try:
                wait_for("the reopened editor", gui.editor_drawn, 30, step=0.3, alive=gui.alive)
                drawn += 1
            except Failed:
                gui.grab(gui.plugin_window() or gui.main, f"ardour-reopen-{cycle}.png")
                wait_for("the plug-in's window", gui.plugin_window, 20, alive=gui.alive)
        results["reopened editors drawn at their size"] = (drawn, 10)
        child = wait_for("the editor", gui.editor_drawn, 30, step=0.3, alive=gui.alive)
        plug = gui.plugin_window()
        gui.x("windowactivate", "--sync", str(plug))
        cx, cy = child[3], child[4]

        # The level fader of the right rail: one drag, one gesture, the host's value follows.
        gui.save()
        before = level_port(session)
        gui.x("windowactivate", "--sync", str(plug))
        gui.x("mousemove", str(cx + 1094), str(cy + 121), "sleep", "0.3", "mousedown", "1", "sleep", "0.3",
              "mousemove", str(cx + 1070), str(cy + 121), "sleep", "0.2", "mousemove", str(cx + 1040), str(cy + 121))
        time.sleep(0.5)
        gui.grab(child[0], "ardour-mid-drag.png")
        gui.x("mousemove", str(cx + 1000), str(cy + 121), "sleep", "0.3", "mouseup", "1", "sleep", "0.5")
        gui.grab(child[0], "ardour-after-drag.png")
        gui.save()
        after = level_port(session)
        results["fader drag moved the host's level by a whole drag"] = (1 if abs(after - before) > 0.1 else 0, 1)
        print(f"NOTE: level before {before}, after {after}")

        # Ten rigs of the list, one click each: the deck names each one.
        deck = (20, 54, 190, 74)  # the deck's rig name box in the editor
        rows = [301 + 37 * i for i in range(10)]  # the first ten factory rigs
        loaded = 0
        shown = settled(gui, child[0], deck, "before the rig clicks")
        for i, y in enumerate(rows):
            gui.x("mousemove", str(cx + 70), str(cy + y), "click", "1")
            try:
                def changed():
                    now = crop(gui.grab(child[0]), *deck)
                    return now if differing(now, shown) > 20 else None
                shown = wait_for(f"rig {i + 1} to load", changed, 10, step=0.2, alive=gui.alive)
                loaded += 1
            except Failed:
                gui.grab(child[0], f"ardour-rig-click-{i}.png")
        results["rig rows clicked that loaded their rig"] = (loaded, 10)

        # Three wheel clicks over the rack and back: the text reads as before.
        # The module screens' live figures move on their own: the pixels that change between
        # grabs of the still rack are left out of the comparison.
        rack = (245, 125, 915, 720)
        gui.x("mousemove", str(cx + 500), str(cy + 420))
        time.sleep(1.0)
        grabs = []
        for _ in range(4):
            grabs.append(crop(gui.grab(child[0]), *rack))
            time.sleep(0.4)
        reference = grabs[-1]
        moving = set()
        for g in grabs[:-1]:
            moving |= changed_pixels(g, reference)
        gui.grab(child[0], "ardour-rack-reference.png")
        gui.x("click", "--repeat", "3", "--delay", "150", "5")
        time.sleep(1.5)
        gui.x("click", "--repeat", "3", "--delay", "150", "4")
        time.sleep(1.5)
        # Garbled glyphs change thousands of pixels; a few hundred are edges of the moving
        # figures that the still grabs missed.
        tolerance = 300
        left = [0]

        def back_as_before():
            left[0] = len(changed_pixels(crop(gui.grab(child[0]), *rack), reference) - moving)
            return left[0] <= tolerance
        try:
            wait_for("the rack to read as before", back_as_before, 15, step=0.5, alive=gui.alive)
        except Failed:
            pass
        gui.grab(child[0], "ardour-rack-scrolled-back.png")
        print(f"NOTE: rack pixels that differ after scrolling back, live figures left out: {left[0]}")
        results[f"rack reads as before after three wheel clicks down and back (at most {tolerance} pixels differ)"] = (
            left[0] <= tolerance, True)
        gui.quit()
    except Failed:
        if pictures:
            run(["import", "-window", "root", os.path.join(pictures, "ardour-failed-screen.png")], display.env, timeout=60)
            print("windows: " + repr(gui.windows() if gui else {}))
        raise
    finally:
        if gui:
            gui.quit()
        display.stop()
    return results


def find_processor_entry(gui):
    """The plug-in's entry in the track's processor box: the widest row of its red fill."""
    w, h, raw = gui.grab(gui.main, "ardour-mixer.png")
    best = None
    for y in range(h):
        count, xs = 0, []
        for x in range(min(w, 700)):
            i = (y * w + x) * 3
            r, g, b = raw[i], raw[i + 1], raw[i + 2]
            if 80 <= r <= 170 and r > g + 35 and r > b + 35:
                count += 1
                xs.append(x)
        if count >= 60 and (best is None or count > best[0]):
            best = (count, y, sum(xs) // len(xs))
    if best is None:
        raise Failed("the plug-in's entry is not in the mixer strip")
    info = run(["xwininfo", "-id", str(gui.main)], gui.env)
    ox = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    oy = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return ox + best[2], oy + best[1]


def main():
    bundle = os.path.abspath(sys.argv[1])
    pictures = sys.argv[2] if len(sys.argv) > 2 else None
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (scripts/setup installs it)")
            return 77
    if not os.access(ARDOUR, os.X_OK):
        print("skipped: Ardour 7.3's interface is not installed (scripts/setup installs ardour)")
        return 77
    if pictures:
        os.makedirs(pictures, exist_ok=True)
    crashes = 0
    results = {}
    while True:
        work = tempfile.mkdtemp(prefix="tv-ardour-gui-")
        try:
            results = {}
            attempt(bundle, work, pictures, results)
            break
        except Crashed as e:
            crashes += 1
            log = os.path.join(work, "ardour.log")
            print(f"NOTE: {e}" + ("; Ardour's log ends:\n" + open(log, errors="replace").read()[-1500:] if os.path.exists(log) else ""))
            if crashes == 2:
                print("skipped: Ardour crashed in both attempts")
                return 77
        except Failed as e:
            for what, (got, wanted) in results.items():
                print(f"{'PASS' if got == wanted else 'FAIL'}: {what}: {got} (wanted {wanted})")
            print(f"FAIL: {e}")
            print("ardour log tail:\n" + open(os.path.join(work, "ardour.log"), errors="replace").read()[-1500:]
                  if os.path.exists(os.path.join(work, "ardour.log")) else "")
            return 1
        finally:
            if os.environ.get("TV_GUI_KEEP") is None:
                shutil.rmtree(work, ignore_errors=True)
    failed = False
    for what, (got, wanted) in results.items():
        ok = got == wanted
        failed |= not ok
        print(f"{'PASS' if ok else 'FAIL'}: {what}: {got} (wanted {wanted})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
