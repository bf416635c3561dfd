#!/usr/bin/env python3
"""Keyboard trials of the plug-in's editor inside Ardour 7 (Debian 12) under Xvfb.

Usage: trials.py BUNDLE N [--keep] [--run-dir DIR]

Everything runs in a fresh scratch folder (runs/<stamp>/ beside this file): HOME (Ardour's
config, plug-in cache, ~/.vst3/Tessivane.vst3), LOCALAPPDATA (user presets), the session,
the logs and a few screenshots. See README.md beside this file.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import osc  # noqa: E402

ARDOUR_LIB = "/usr/lib/ardour7"
SCALE = 0.75                      # the editor opens at 75 %
BAR = (296, 16)                   # the preset bar's origin, logical
SAVE_AS = (BAR[0] + 862, BAR[1] + 24)
SAVE = (BAR[0] + 724, BAR[1] + 24)
FIELD = (BAR[0] + 382, BAR[1] + 24)
NEUTRAL = (BAR[0] + 50, BAR[1] + 20)          # the bar's "PRESETS" label (not a control)
SAVE_AS_RECT = (BAR[0] + 784, BAR[1] + 7, BAR[0] + 940, BAR[1] + 41)
FIELD_RECT = (BAR[0] + 148, BAR[1] + 7, BAR[0] + 616, BAR[1] + 41)

LOG = None
RUN_DIR = None
PROCS = {}          # name -> Popen, ended in reverse order of start
T0 = time.time()


def log(*a):
    line = "[%8.3f] " % (time.time() - T0) + " ".join(str(x) for x in a)
    print(line, flush=True)
    if LOG:
        LOG.write(line + "\n")
        LOG.flush()


def px(p):
    return int(round(p[0] * SCALE)), int(round(p[1] * SCALE))


def run(cmd, env=None, timeout=60, check=True, **kw):
    r = subprocess.run(cmd, env=env, timeout=timeout, capture_output=True, text=True, **kw)
    if check and r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s %s" % (cmd[0], r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r


def start(name, cmd, env, out):
    f = open(out, "w")
    p = subprocess.Popen(cmd, env=env, stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                         start_new_session=True)
    PROCS[name] = p
    log("started", name, "pid", p.pid)
    if RUN_DIR:
        with open(os.path.join(RUN_DIR, "pids"), "a") as f:
            f.write("%d %s\n" % (p.pid, name))
    return p


def stop_all():
    for name in reversed(list(PROCS)):
        p = PROCS[name]
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)   # its own session: the process and its children only
            except ProcessLookupError:
                pass
            try:
                p.wait(8)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait(5)
        log("stopped", name, "rc", p.returncode)
    PROCS.clear()
    if RUN_DIR and os.path.exists(os.path.join(RUN_DIR, "pids")):
        open(os.path.join(RUN_DIR, "pids"), "w").close()     # nothing left for run-trials.sh to end


def free_display():
    for n in range(91, 160):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free X display number")


def free_udp_port():
    import socket
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# --------------------------------------------------------------------------------------
# X helpers
# --------------------------------------------------------------------------------------
class X:
    def __init__(self, env):
        self.env = env

    def xdo(self, *args, timeout=20, check=True):
        return run(["xdotool", *map(str, args)], env=self.env, timeout=timeout, check=check)

    def search(self, pattern):
        r = self.xdo("search", "--name", pattern, check=False)
        return [int(w) for w in r.stdout.split()]

    def visible(self):
        r = self.xdo("search", "--onlyvisible", "--name", ".", check=False)
        out = []
        for w in r.stdout.split():
            n = self.xdo("getwindowname", w, check=False).stdout.strip()
            out.append((int(w), n))
        return out

    def tree(self, win):
        """[(depth, id, name, w, h, absx, absy)] of win's descendants (xwininfo -tree)."""
        r = run(["xwininfo", "-tree", "-id", hex(win)], env=self.env, check=False)
        rows = []
        for line in r.stdout.splitlines():
            m = re.match(r"^(\s+)(0x[0-9a-f]+) (.*?): \(.*?\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)", line)
            if m:
                rows.append((len(m.group(1)), int(m.group(2), 16), m.group(3), int(m.group(4)), int(m.group(5)),
                             int(m.group(8)), int(m.group(9))))
        return rows

    def geometry(self, win):
        r = run(["xwininfo", "-id", hex(win)], env=self.env, check=False)
        g = {}
        for k, key in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"), ("Width", "w"),
                       ("Height", "h")):
            m = re.search(k + r":\s+(-?\d+)", r.stdout)
            g[key] = int(m.group(1)) if m else None
        return g

    def screenshot(self, path, crop=None):
        cmd = ["import", "-window", "root"]
        if crop:
            cmd += ["-crop", "%dx%d+%d+%d" % crop]
        run(cmd + [path], env=self.env, timeout=30, check=False)

    def diff_pixels(self, a, b):
        r = run(["compare", "-metric", "AE", a, b, "null:"], env=self.env, check=False)
        try:
            return int(float(r.stderr.strip().split()[0]))
        except (ValueError, IndexError):
            return -1


# --------------------------------------------------------------------------------------
# Set-up: HOME, plug-in cache, session
# --------------------------------------------------------------------------------------
CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="discover-plugins-on-start" value="0"/>
    <Option name="use-vst3" value="1"/>
    <Option name="new-plugins-active" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
  <ControlProtocols>
    <Protocol name="Open Sound Control (OSC)" active="1" session-state="1"/>
  </ControlProtocols>
</Ardour>
"""

MAKE_SESSION_LUA = """
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session("%(dir)s", "kbcheck", 48000)
assert(s, "create_session failed")
local tl = Session:new_audio_track(2, 2, nil, 1, "Audio", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local t = tl:front()
local p = ARDOUR.LuaAPI.new_plugin(Session, "%(uid)s", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "plugin not created")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "plugin not added")
print("IDS " .. t:to_stateful():id():to_s() .. " " .. p:to_stateful():id():to_s() .. " " .. p:display_name())
Session:save_state("", false, false, false, false, false)
close_session()
print("SESSION-OK")
"""


def setup_home(rd, bundle):
    home = os.path.join(rd, "home")
    lad = os.path.join(rd, "localappdata")
    os.makedirs(os.path.join(home, ".config", "ardour7"))
    os.makedirs(os.path.join(home, ".vst3"))
    os.makedirs(lad)
    shutil.copytree(bundle, os.path.join(home, ".vst3", "Tessivane.vst3"), symlinks=True)
    open(os.path.join(home, ".config", "ardour7", ".a7"), "w").close()     # not a new user: no wizard
    with open(os.path.join(home, ".config", "ardour7", "config"), "w") as f:
        f.write(CONFIG)
    return home, lad


def base_env(home, lad):
    env = dict(os.environ)
    for k in list(env):
        if k.startswith(("DISPLAY", "XAUTHORITY", "VST3_PATH", "GTK_", "ARDOUR_")):
            env.pop(k)
    env["HOME"] = home
    env["LOCALAPPDATA"] = lad
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    env["LANG"] = env["LC_ALL"] = "C.UTF-8"
    return env


def scan_plugin(env, home):
    e = dict(env, LD_LIBRARY_PATH=ARDOUR_LIB)
    bundle = os.path.join(home, ".vst3", "Tessivane.vst3")
    r = run([os.path.join(ARDOUR_LIB, "ardour-vst3-scanner"), "-f", "-v", bundle], env=e, timeout=180, check=False)
    LOG.write(r.stdout + r.stderr)
    m = re.search(r'VST3Info uid="([0-9A-F]+)" name="([^"]*)"', r.stdout + r.stderr)
    if not m:
        raise RuntimeError("ardour-vst3-scanner found no plug-in in %s (rc %d)" % (bundle, r.returncode))
    log("scanner: uid", m.group(1), "name", repr(m.group(2)))
    return m.group(1), m.group(2)


def make_session(env, rd, uid):
    sdir = os.path.join(rd, "session")
    lua = os.path.join(rd, "make-session.lua")
    with open(lua, "w") as f:
        f.write(MAKE_SESSION_LUA % {"dir": sdir, "uid": uid})
    r = run(["ardour7-lua", lua], env=env, timeout=240, check=False)
    LOG.write(r.stdout[-4000:] + r.stderr[-4000:])
    m = re.search(r"IDS (\d+) (\d+) (.*)", r.stdout)
    if not m or "SESSION-OK" not in r.stdout:
        raise RuntimeError("ardour7-lua could not make the session: " + (r.stdout + r.stderr)[-1500:])
    route, proc = m.group(1), m.group(2)
    log("session made: route", route, "plug-in processor", proc, "(%s)" % m.group(3).strip())
    return sdir, os.path.join(sdir, "kbcheck.ardour"), route, proc


def patch_session(path, route, proc, osc_reply_port):
    """OSC on (replies to our port), and the plug-in's window marked open, as Ardour itself
    saves it when a session is saved with that window shown: Ardour opens it on load."""
    s = open(path).read()
    s, n = re.subn(r'<Protocol name="Open Sound Control \(OSC\)"[^>]*/>',
                   '<Protocol name="Open Sound Control (OSC)" active="1" session-state="1" debugmode="0" '
                   'address-only="1" remote-port="%d" banksize="0" striptypes="0" feedback="16" '
                   'gainmode="0" send-page-size="0" plugin-page-size="0"/>' % osc_reply_port, s)
    if n != 1:
        raise RuntimeError("no OSC protocol node in the session file")
    ui = ('  <Extra>\n    <UI>\n      <Window name="P-%s-%s" visible="1" x-off="40" y-off="0" x-size="1152" '
          'y-size="862" custom-ui="1"/>\n    </UI>\n  </Extra>\n' % (route, proc))
    if "<Extra>" in s:
        raise RuntimeError("unexpected <Extra> in the new session file")
    s = s.replace("</Session>", ui + "</Session>")
    open(path, "w").write(s)


# --------------------------------------------------------------------------------------
# Focus log (focuswatch) parsing
# --------------------------------------------------------------------------------------
def read_watch(path):
    ev = []
    with open(path, errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            try:
                t = float(parts[0])
            except ValueError:
                continue
            ev.append((t, parts[1], parts[2:]))
    return ev


MODES = {"0": "Normal", "1": "Grab", "2": "Ungrab", "3": "WhileGrabbed"}
DETAILS = {"0": "Ancestor", "1": "Virtual", "2": "Inferior", "3": "Nonlinear", "4": "NonlinearVirtual",
           "5": "Pointer", "6": "PointerRoot", "7": "None"}


def focus_at(ev, t, kind="FOCUS"):
    cur = None
    for e in ev:
        if e[0] > t:
            break
        if e[1] == kind:
            cur = e[2][0]
    return cur


# --------------------------------------------------------------------------------------
# Main
# --------------------------------------------------------------------------------------
def main():
    global LOG, RUN_DIR
    ap = argparse.ArgumentParser()
    ap.add_argument("bundle")
    ap.add_argument("n", type=int)
    ap.add_argument("--run-dir")
    ap.add_argument("--label", default="")
    ap.add_argument("--keep", action="store_true", help="leave Xvfb/Ardour running at the end (debugging)")
    ap.add_argument("--type-delay", type=int, default=60, help="ms between typed keys")
    ap.add_argument("--click-in-field", action="store_true",
                    help="after typing, click before the second word and type 'Vocal ' there")
    a = ap.parse_args()

    bundle = os.path.abspath(a.bundle.rstrip("/"))
    if not os.path.isdir(bundle):
        sys.exit("no bundle folder: " + bundle)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    rd = a.run_dir or os.path.join(HERE, "runs", stamp + ("-" + a.label if a.label else ""))
    os.makedirs(rd, exist_ok=True)
    RUN_DIR = rd
    shots = os.path.join(rd, "shots")
    os.makedirs(shots, exist_ok=True)
    LOG = open(os.path.join(rd, "run.log"), "w")
    log("run folder", rd)
    log("bundle", bundle, "trials", a.n)

    def on_signal(sig, frm):
        raise KeyboardInterrupt("signal %d" % sig)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    results = []
    try:
        home, lad = setup_home(rd, bundle)
        env = base_env(home, lad)
        uid, pname = scan_plugin(env, home)
        sdir, sfile, route, proc = make_session(env, rd, uid)
        reply_port = free_udp_port()
        patch_session(sfile, route, proc, reply_port)

        disp = free_display()
        xenv = dict(env, DISPLAY=":%d" % disp)
        start("xvfb", ["Xvfb", ":%d" % disp, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "+extension",
                       "RECORD"], env, os.path.join(rd, "xvfb.log"))
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % disp):
                break
            time.sleep(0.1)
        time.sleep(0.5)
        start("openbox", ["openbox", "--sm-disable"], xenv, os.path.join(rd, "openbox.log"))
        time.sleep(1.0)
        start("focuswatch", [os.path.join(HERE, "build", "focuswatch")], xenv, os.path.join(rd, "focuswatch.log"))
        watch_path = os.path.join(rd, "focuswatch.log")
        # Ardour: the wrapper script sets its library and GTK paths. -n no splash, -a no announcements.
        start("ardour", ["ardour", "-n", "-a", sfile], xenv, os.path.join(rd, "ardour.log"))
        x = X(xenv)

        # The plug-in's window (Ardour opens it, as saved in the session).
        top = None
        main_win = None
        deadline = time.time() + 150
        handled_dialogs = set()
        while time.time() < deadline:
            if PROCS["ardour"].poll() is not None:
                raise RuntimeError("Ardour exited (rc %s); see ardour.log" % PROCS["ardour"].returncode)
            vis = x.visible()
            for w, n in vis:
                if n.endswith("[VST3]"):
                    top = w
                elif n.endswith("- Ardour"):
                    main_win = w
            if top and main_win:
                break
            # An unexpected dialog (e.g. an engine warning): log it, screenshot, and press Return on it.
            for w, n in vis:
                if w not in handled_dialogs and n not in ("", "Openbox") and not n.endswith("[VST3]") \
                        and not n.endswith("- Ardour"):
                    g = x.geometry(w)
                    if g.get("w") and g["w"] > 50:
                        handled_dialogs.add(w)
                        x.screenshot(os.path.join(shots, "dialog-%d.png" % w))
                        log("dialog window %r (0x%x): pressing Return" % (n, w))
                        x.xdo("windowactivate", "--sync", w, check=False, timeout=5)
                        x.xdo("key", "--window", w, "Return", check=False)
            time.sleep(1.0)
        if not top:
            x.screenshot(os.path.join(shots, "no-plugin-window.png"))
            raise RuntimeError("the plug-in window did not open in 150 s (screenshot in shots/)")
        time.sleep(3.0)   # let the editor draw and settle

        # Windows: toplevel, GTK's focus child, the socket, the editor's own child window.
        tree = x.tree(top)
        focus_child = next((r[1] for r in tree if r[0] <= 5 and r[3] == 1 and r[4] == 1), None)
        editor = None
        top_base = top & ~0x1FFFFF
        for r in tree:
            if (r[1] & ~0x1FFFFF) != top_base and r[3] >= 300 and r[4] >= 200:
                editor = r
                break
        if not editor:
            raise RuntimeError("no child window of another X client in the plug-in window: %s" % tree)
        socket_win = next((r[1] for r in tree if r[1] != editor[1] and r[3] == editor[3] and r[4] == editor[4]
                           and (r[1] & ~0x1FFFFF) == top_base), None)
        main_tree = x.tree(main_win) if main_win else []
        main_focus = next((r[1] for r in main_tree if r[0] <= 5 and r[3] == 1 and r[4] == 1), None)
        names = {top: "PLUGIN-TOPLEVEL", editor[1]: "EDITOR", }
        if focus_child:
            names[focus_child] = "PLUGIN-GTK-FOCUS-CHILD"
        if socket_win:
            names[socket_win] = "PLUGIN-SOCKET"
        if main_win:
            names[main_win] = "ARDOUR-MAIN"
        if main_focus:
            names[main_focus] = "ARDOUR-MAIN-GTK-FOCUS-CHILD"
        eg = x.geometry(editor[1])
        log("plug-in toplevel 0x%x (%s), GTK focus child %s, socket %s, editor window 0x%x %dx%d at %d,%d"
            % (top, pname, hex(focus_child) if focus_child else None, hex(socket_win) if socket_win else None,
               editor[1], eg["w"], eg["h"], eg["x"], eg["y"]))
        log("Ardour main window %s, its GTK focus child %s" % (hex(main_win) if main_win else None,
                                                              hex(main_focus) if main_focus else None))
        if (eg["w"], eg["h"]) != (1152, 828):
            log("WARNING: editor window is %dx%d, not 1152x828: logical->pixel mapping assumes 75 %%"
                % (eg["w"], eg["h"]))
        with open(os.path.join(rd, "windows.json"), "w") as f:
            json.dump({"names": {hex(k): v for k, v in names.items()}, "plugin_tree": tree,
                       "main_tree_len": len(main_tree), "editor_geometry": eg}, f, indent=1)
        x.screenshot(os.path.join(shots, "start.png"))

        def wname(w):
            if w is None:
                return "?"
            try:
                v = int(w, 16)
            except ValueError:
                return w
            if v in names:
                return names[v]
            if v == 0:
                return "None"
            if v == 1:
                return "PointerRoot"
            if (v & ~0x1FFFFF) == top_base:
                return "ardour-window-0x%x" % v
            return "0x%x" % v

        def window_class(w):
            v = int(w, 16)
            if v == editor[1]:
                return "editor"
            if (v & ~0x1FFFFF) == top_base:
                return "ardour"
            return "other"

        def absolute(p):
            q = px(p)
            return eg["x"] + q[0], eg["y"] + q[1]

        def rect_abs(r):
            a1 = absolute((r[0], r[1]))
            a2 = absolute((r[2], r[3]))
            return (a2[0] - a1[0], a2[1] - a1[1], a1[0], a1[1])

        def click(p):
            q = px(p)
            x.xdo("mousemove", "--window", editor[1], q[0], q[1])
            time.sleep(0.05)
            x.xdo("click", "1")

        def point(p):
            q = px(p)
            x.xdo("mousemove", "--window", editor[1], q[0], q[1])

        # OSC: our socket receives Ardour's answers and transport feedback.
        oc = osc.OscClient()
        oc.sock.close()
        import socket as _s
        import threading as _th
        oc.sock = _s.socket(_s.AF_INET, _s.SOCK_DGRAM)
        oc.sock.bind(("127.0.0.1", reply_port))
        oc.sock.settimeout(0.05)
        oc.thread = _th.Thread(target=oc._run, daemon=True)
        oc.thread.start()
        ss = run(["ss", "-uanp"], check=False).stdout
        ard_port = None
        for line in ss.splitlines():
            if "pid=%d," % PROCS["ardour"].pid in line or "ArdourGUI" in line:
                m = re.search(r"0\.0\.0\.0:(\d+)|\*:(\d+)", line)
                if m:
                    ard_port = int(m.group(1) or m.group(2))
        oc.addr = ("127.0.0.1", ard_port or 3819)
        log("OSC: Ardour at port", oc.addr[1], "replies to", reply_port)
        ok = False
        for _ in range(40):
            t = time.time()
            oc.send("/set_surface/feedback", 16)
            oc.send("/transport_speed")
            time.sleep(0.25)
            if oc.since(t, "/transport_speed"):
                ok = True
                break
        if not ok:
            raise RuntimeError("no OSC answer from Ardour")

        def transitions(t_from, t_to):
            """Transport changes (OSC feedback /transport_play 1|0), in order, between two times."""
            out = []
            with oc.lock:
                msgs = [m for m in oc.messages if m[1] == "/transport_play"]
            state = None
            for t, _, args in msgs:
                v = 1 if args and float(args[0]) > 0.5 else 0
                if state is not None and v != state and t_from <= t < t_to:
                    out.append((t, "start" if v else "stop"))
                state = v
            return out

        def stop_transport():
            oc.send("/transport_stop")
            time.sleep(0.3)
            oc.send("/goto_start")
            time.sleep(0.3)

        stop_transport()
        preset_dir = os.path.join(lad, "Morvaskelde", "Tessivane", "UserPresets")

        def preset_files():
            try:
                return set(os.listdir(preset_dir))
            except FileNotFoundError:
                return set()

        # Reference picture of the SAVE AS... button in the browsing state.
        point(NEUTRAL)
        time.sleep(1.0)
        ref_btn = os.path.join(shots, "ref-saveas-button.png")
        x.screenshot(ref_btn, rect_abs(SAVE_AS_RECT))
        field_pics = {}

        for i in range(1, a.n + 1):
            ending = "Return" if i % 2 == 1 else "Escape"
            name = "Warm Lead %d" % ((i + 1) // 2)     # the Escape trial types its Return twin's name
            r = {"trial": i, "name": name, "ending": ending}
            stop_transport()
            point(NEUTRAL)
            time.sleep(0.5)
            before_files = preset_files()
            r["t_before"] = time.time()
            time.sleep(0.2)
            r["t_click"] = time.time()
            click(SAVE_AS)
            time.sleep(0.5)
            r["t_type"] = time.time()
            x.xdo("type", "--delay", a.type_delay, name, timeout=30)
            if a.click_in_field:
                time.sleep(0.4)
                probe = os.path.join(shots, "probe-%02d.png" % i)
                x.screenshot(probe, rect_abs(FIELD_RECT))
                col = second_word_column(probe)
                r["click_column"] = col
                fx = px((FIELD_RECT[0], 0))[0] + col
                x.xdo("mousemove", "--window", editor[1], fx, px(FIELD)[1])
                time.sleep(0.05)
                r["t_click_field"] = time.time()
                x.xdo("click", "1")
                time.sleep(0.3)
                x.xdo("type", "--delay", a.type_delay, "Vocal ", timeout=30)
                name = name.replace("Warm ", "Warm Vocal ")
                r["name"] = name
            r["t_type_end"] = time.time()
            time.sleep(0.4)
            fpic = os.path.join(shots, "field-%02d.png" % i)
            x.screenshot(fpic, rect_abs(FIELD_RECT))
            x.screenshot(os.path.join(shots, "trial%02d-typed.png" % i), (eg["w"], 60, eg["x"], eg["y"]))
            r["t_end"] = time.time()
            x.xdo("key", ending)
            time.sleep(0.6)
            point(NEUTRAL)        # Space with the pointer over the editor window
            time.sleep(0.3)
            r["t_space"] = time.time()
            x.xdo("key", "space")
            time.sleep(1.2)
            r["t_after"] = time.time()
            if i <= 2:
                x.screenshot(os.path.join(shots, "trial%02d-after-space.png" % i))
            r["leak_transport"] = transitions(r["t_click"], r["t_space"])
            r["space_transport"] = transitions(r["t_space"], r["t_after"])
            stop_transport()
            # (a) through the preset file after Return: click SAVE.
            if ending == "Return":
                click(SAVE)
                time.sleep(1.0)
                new = preset_files() - before_files
                r["new_files"] = sorted(new)
                r["saved_exact"] = (name + ".tsuser") in new
                if r["saved_exact"]:
                    field_pics[name] = fpic
            else:
                r["new_files"] = sorted(preset_files() - before_files)
                r["saved_exact"] = None
                twin = field_pics.get(name)
                if twin:
                    r["field_diff_vs_twin"] = x.diff_pixels(fpic, twin)
            # Back to the browsing state: if SAVE AS... does not read "SAVE AS...", it is "Cancel".
            point(NEUTRAL)
            time.sleep(0.6)
            bpic = os.path.join(shots, "button-%02d.png" % i)
            x.screenshot(bpic, rect_abs(SAVE_AS_RECT))
            d = x.diff_pixels(bpic, ref_btn)
            r["cancel_clicked"] = d != 0
            if d != 0:
                click(SAVE_AS)            # "Cancel" in the naming state
                point(NEUTRAL)
                time.sleep(0.6)
                x.screenshot(bpic, rect_abs(SAVE_AS_RECT))
                r["state_restored"] = x.diff_pixels(bpic, ref_btn) == 0
                if not r["state_restored"]:
                    x.screenshot(os.path.join(shots, "trial%02d-unrestored.png" % i))
            results.append(r)
            log("trial %d (%s, %r): transport during typing %s; after Space %s; files %s"
                % (i, ending, name, [k for _, k in r["leak_transport"]], [k for _, k in r["space_transport"]],
                   r["new_files"]))
        oc.close()
        x.screenshot(os.path.join(shots, "end.png"))
    except KeyboardInterrupt as e:
        log("interrupted:", e)
    except Exception as e:
        log("ERROR:", repr(e))
        if results == []:
            if not a.keep:
                stop_all()
            raise
    finally:
        if not a.keep:
            time.sleep(0.3)
            stop_all()
        else:
            log("--keep: leaving", {k: p.pid for k, p in PROCS.items()})

    analyse(rd, results, os.path.join(rd, "focuswatch.log"), names_from(rd))
    return 0


def second_word_column(png):
    """The first drawn column after the first run of 3+ blank columns (a space) in a field picture."""
    out = run(["convert", png, "-depth", "8", "txt:-"], check=False).stdout
    pix = {}
    w = h = 0
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
        if m:
            xx, yy, r, g, b = map(int, m.groups())
            pix[(xx, yy)] = (r, g, b)
            w, h = max(w, xx + 1), max(h, yy + 1)
    drawn = [False] * w
    for yy in range(4, h - 4):
        bg = pix[(w - 5, yy)]
        for xx in range(4, w - 5):
            p = pix[(xx, yy)]
            if sum(abs(p[k] - bg[k]) for k in range(3)) > 60:
                drawn[xx] = True
    seen = False
    blank = 0
    for xx in range(4, w - 5):
        if drawn[xx]:
            if seen and blank >= 3:
                return xx
            seen = True
            blank = 0
        else:
            blank += 1
    return -1


def names_from(rd):
    try:
        with open(os.path.join(rd, "windows.json")) as f:
            d = json.load(f)
        return {int(k, 16): v for k, v in d["names"].items()}
    except Exception:
        return {}


def analyse(rd, results, watch_path, names):
    ev = read_watch(watch_path)
    editor = next((k for k, v in names.items() if v == "EDITOR"), None)
    top = next((k for k, v in names.items() if v == "PLUGIN-TOPLEVEL"), None)
    top_base = top & ~0x1FFFFF if top else None

    def wname(w):
        if w is None:
            return "?"
        try:
            v = int(w, 16)
        except ValueError:
            return w
        if v in names:
            return names[v]
        if v == 0:
            return "None"
        if v == 1:
            return "PointerRoot"
        if top_base is not None and (v & ~0x1FFFFF) == top_base:
            return "ardour-0x%x" % v
        return "0x%x" % v

    def klass(w):
        v = int(w, 16)
        if v == editor:
            return "editor"
        if top_base is not None and (v & ~0x1FFFFF) == top_base:
            return "ardour"
        return "other"

    modifiers = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "ISO_Level3_Shift"}
    lines = []
    rows = []
    for r in results:
        # keys delivered (RECORD): typed text, the ending key, the Space
        def keys(t_from, t_to):
            out = []
            for t, kind, p in ev:
                if kind == "KEY" and p[0] == "press" and t_from <= t < t_to and p[4] not in modifiers:
                    sent = len(p) > 5 and p[5] == "sent"
                    out.append((t, p[4], klass(p[2]) + ("-sent" if sent else ""), wname(p[2]) + (" (sent)" if sent else "")))
            return out
        typed = keys(r["t_type"], r["t_type_end"] + 0.3)
        endk = keys(r["t_end"], r["t_end"] + 0.5)
        spacek = keys(r["t_space"], r["t_space"] + 0.5)
        n = len(r["name"])
        r["typed_to_editor"] = sum(1 for k in typed if k[2] == "editor")
        r["typed_to_ardour"] = sum(1 for k in typed if k[2] == "ardour")
        r["typed_to_other"] = sum(1 for k in typed if k[2] == "other")
        r["typed_forwarded_to_editor"] = sum(1 for k in typed if k[2] == "editor-sent")
        r["typed_expected"] = n
        r["end_key_to"] = ",".join(sorted({k[3] for k in endk})) or "-"
        r["space_to"] = ",".join(sorted({k[3] for k in spacek})) or "-"
        endk = [k for k in endk if not k[2].endswith("-sent")]
        spacek = [k for k in spacek if not k[2].endswith("-sent")]
        r["focus_before"] = wname(focus_at(ev, r["t_click"] - 0.01))
        r["focus_after_click"] = wname(focus_at(ev, r["t_click"] + 0.3))
        r["focus_typing"] = wname(focus_at(ev, (r["t_type"] + r["t_type_end"]) / 2))
        r["focus_after_end"] = wname(focus_at(ev, r["t_end"] + 0.5))
        r["focus_at_space"] = wname(focus_at(ev, r["t_space"]))
        r["active_at_click"] = wname(focus_at(ev, r["t_click"], "ACTIVE"))
        r["active_at_space"] = wname(focus_at(ev, r["t_space"], "ACTIVE"))
        # Precise instants from the server's deliveries: the click's ButtonPress, the ending key's
        # and the Space's KeyPress.
        btn = next((e for e in ev if e[1] == "BUTTON" and e[2][0] == "press" and e[0] >= r["t_click"] - 0.005), None)
        t_btn = btn[0] if btn and btn[0] < r["t_type"] else r["t_click"]
        r["button_to"] = wname(btn[2][2]) if btn and btn[0] < r["t_type"] else "?"
        t_endkey = endk[0][0] if endk else r["t_end"]
        t_spacekey = spacek[0][0] if spacek else r["t_space"]
        t0 = t_btn
        focus_changes = [(t, p[0]) for t, kind, p in ev if kind == "FOCUS"]
        # Latencies from the RECORD stream alone (ButtonPress/KeyPress and FocusIn/Out come through
        # the same connection, so their order is the server's; times have ~1 ms resolution).
        fin_editor = next(((t, p) for t, kind, p in ev if kind == "FIN" and t >= t_btn - 0.0005
                           and t < r["t_type"] and int(p[0], 16) == editor), None)
        lost_early = None
        if fin_editor:
            lost_early = next(((t, p) for t, kind, p in ev if kind == "FOUT" and fin_editor[0] <= t < r["t_end"]
                               and int(p[0], 16) == editor and p[2] in ("3", "0")), None)
        fout_editor = next(((t, p) for t, kind, p in ev if kind == "FOUT" and t >= t_endkey - 0.0005
                            and t < r["t_space"] and int(p[0], 16) == editor), None)
        back = next(((t, w) for t, w in focus_changes if t >= t_endkey - 0.002 and int(w, 16) != editor), None)
        wm_fin = next((t for t, kind, p in ev if kind == "FIN" and t >= t_btn - 0.0005 and t < r["t_type"]
                       and int(p[0], 16) == top), None)
        r["ms_click_to_editor_focus"] = round((fin_editor[0] - t_btn) * 1000, 1) if fin_editor else None
        r["ms_click_to_wm_focus_toplevel"] = round((wm_fin - t_btn) * 1000, 1) if wm_fin else None
        r["ms_endkey_to_focus_back"] = round((fout_editor[0] - t_endkey) * 1000, 1) if fout_editor and not lost_early else None
        r["focus_back_to"] = wname(back[1]) if back and back[0] < r["t_space"] and not lost_early else "-"
        if not fin_editor:
            r["dance"] = "X: the editor never got the focus"
        elif lost_early:
            r["dance"] = ("C: editor took it (from the %s), lost it %.1f ms later to %s: editing ended, keys went to Ardour"
                          % ("toplevel" if fin_editor[1][2] == "0" else "GTK focus child",
                             (lost_early[0] - fin_editor[0]) * 1000,
                             wname(focus_at(ev, lost_early[0] + 0.003))))
        elif r["focus_back_to"] == "PLUGIN-GTK-FOCUS-CHILD":
            r["dance"] = "A: given back to GTK's focus child (remembered it)"
        elif r["focus_back_to"] == "PLUGIN-TOPLEVEL":
            if fin_editor[1][2] == "0":    # Ancestor: the editor took it straight from the toplevel
                r["dance"] = "B2: taken straight from the toplevel (the WM's focus; GTK's move to its child never came); given back to the toplevel"
            else:
                r["dance"] = "B1: asked while the WM's focus was on the toplevel, GTK moved it to its child before the take; given back to the toplevel"
        else:
            r["dance"] = "?: given back to %s" % r["focus_back_to"]

        # the timeline: button, focus, active-window and focus events, ending key, Space
        tl = []
        for t, kind, p in ev:
            if not (r["t_before"] <= t <= r["t_space"] + 0.5):
                continue
            rel = "%+9.1f ms" % ((t - t0) * 1000)
            if kind in ("FIN", "FOUT"):
                tl.append("%s %-6s %-28s mode=%s detail=%s" % (rel, kind, wname(p[0]), MODES.get(p[1], p[1]),
                                                               DETAILS.get(p[2], p[2])))
            elif kind in ("FOCUS", "ACTIVE"):
                tl.append("%s %-6s %s" % (rel, kind + ("" if kind == "ACTIVE" else " ="), wname(p[0])))
            elif kind == "BUTTON" and p[0] == "press":
                tl.append("%s BUTTON %s press -> %s" % (rel, p[1], wname(p[2])))
            elif kind == "KEY" and p[0] == "press" and p[4] not in modifiers and not (r["t_type"] <= t < r["t_type_end"] + 0.3):
                tl.append("%s KEY    %s -> %s%s" % (rel, p[4], wname(p[2]), " (sent)" if len(p) > 5 and p[5] == "sent" else ""))
        if typed:
            tl.append("%+9.1f .. %+.1f ms: %d typed key presses -> %s" % (
                (typed[0][0] - t0) * 1000, (typed[-1][0] - t0) * 1000, len(typed),
                ", ".join("%s x%d" % (w, sum(1 for k in typed if k[3] == w)) for w in sorted({k[3] for k in typed}))))
        tl.sort(key=lambda l: float(l.split()[0].replace("+", "")))
        marks = [("SAVE AS... ButtonPress", t_btn), ("first typed key", typed[0][0] if typed else r["t_type"]),
                 ("last typed key", typed[-1][0] if typed else r["t_type_end"]), (r["ending"], t_endkey),
                 ("Space", t_spacekey)]
        r["timeline"] = tl
        r["marks"] = {k: round((v - t0) * 1000, 1) for k, v in marks}

        # (a) all typed keys reached the field
        if r["ending"] == "Return":
            a_ok = bool(r["saved_exact"])
            a_how = "file"
        elif "field_diff_vs_twin" in r:
            a_ok = r["field_diff_vs_twin"] == 0
            a_how = "field picture = twin's (%d px differ)" % r["field_diff_vs_twin"]
        else:
            a_ok = r["typed_to_editor"] == n
            a_how = "delivery"
        r["a_all_keys_in_field"] = a_ok
        r["a_how"] = a_how
        r["b_typed_leak_transport"] = len(r["leak_transport"]) > 0
        r["b_typed_leak_any"] = r["b_typed_leak_transport"] or r["typed_to_ardour"] > 0
        r["c_space_reached_host"] = len(r["space_transport"]) > 0
        rows.append(r)

    # per-trial table
    hdr = ("trial", "end", "a:field", "keys->editor", "keys->Ardour", "b:leak", "c:Space->host",
           "click ->", "end key ->", "Space ->", "active window", "focus before", "after click", "typing",
           "after end", "ms click->editor focus", "ms end key->focus back", "dance", "new files")
    lines.append(" | ".join(hdr))
    for r in rows:
        lines.append(" | ".join(str(v) for v in (
            r["trial"], r["ending"], ("yes" if r["a_all_keys_in_field"] else "NO") + " (" + r["a_how"] + ")",
            "%d/%d" % (r["typed_to_editor"], r["typed_expected"]) +
            (" (+%d sent by Ardour)" % r["typed_forwarded_to_editor"] if r["typed_forwarded_to_editor"] else ""),
            r["typed_to_ardour"],
            ("YES" if r["b_typed_leak_any"] else "no") + (" (transport %s)" % [k for _, k in r["leak_transport"]]
                                                          if r["leak_transport"] else ""),
            ("yes" if r["c_space_reached_host"] else "NO") + " %s" % [k for _, k in r["space_transport"]],
            r["button_to"], r["end_key_to"], r["space_to"], r["active_at_click"], r["focus_before"],
            r["focus_after_click"], r["focus_typing"], r["focus_after_end"], r["ms_click_to_editor_focus"],
            r["ms_endkey_to_focus_back"], r["dance"], ",".join(r["new_files"]) or "-")))

    def count(pred, sub=None):
        s = [r for r in rows if sub is None or r["ending"] == sub]
        return "%d/%d" % (sum(1 for r in s if pred(r)), len(s))

    tk_all = sum(r["typed_expected"] for r in rows)

    def brief_row(label, sub):
        s_ = [r for r in rows if sub is None or r["ending"] == sub]
        tk_ = sum(r["typed_expected"] for r in s_)
        return "%-8s %6d | %5d/%-5d %3d/%-3d | %5d/%-5d %3d/%-3d | %3d/%-3d" % (
            label, len(s_), sum(r["typed_to_editor"] for r in s_), tk_,
            sum(1 for r in s_ if r["a_all_keys_in_field"]), len(s_),
            sum(r["typed_to_ardour"] for r in s_), tk_, sum(1 for r in s_ if r["b_typed_leak_any"]), len(s_),
            sum(1 for r in s_ if r["c_space_reached_host"]), len(s_))
    table = ["", "TABLE", "%-8s %6s | %-21s | %-21s | %s" % ("", "trials", "keys reaching field", "keys leaking to host",
                                                          "Space after edit"),
             "%-8s %6s | %-11s %-9s | %-11s %-9s | %s" % ("", "", "keys", "trials", "keys", "trials", "reaching host"),
             brief_row("all", None), brief_row("Return", "Return"), brief_row("Escape", "Escape")]
    summary = table + ["", "SUMMARY (%d trials)" % len(rows),
               "%-44s %-8s %-8s %-8s" % ("", "all", "Return", "Escape")]
    for label, pred in (("(a) every typed key reached the field", lambda r: r["a_all_keys_in_field"]),
                        ("(b) typed keys leaked to Ardour", lambda r: r["b_typed_leak_any"]),
                        ("    ... of which started/stopped transport", lambda r: r["b_typed_leak_transport"]),
                        ("(c) Space after the edit reached Ardour", lambda r: r["c_space_reached_host"])):
        summary.append("%-44s %-8s %-8s %-8s" % (label, count(pred), count(pred, "Return"), count(pred, "Escape")))
    tk = sum(r["typed_expected"] for r in rows)
    summary.append("typed key presses (X server deliveries, modifiers not counted): to the editor window %d/%d; "
                   "to Ardour's windows %d; elsewhere %d; forwarded by Ardour to the editor (SendEvent) %d"
                   % (sum(r["typed_to_editor"] for r in rows), tk, sum(r["typed_to_ardour"] for r in rows),
                      sum(r["typed_to_other"] for r in rows), sum(r["typed_forwarded_to_editor"] for r in rows)))

    def stat(key):
        v = sorted(r[key] for r in rows if r.get(key) is not None)
        if not v:
            return "n/a"
        return "median %.1f ms, min %.1f, max %.1f (%d trials)" % (v[len(v) // 2], v[0], v[-1], len(v))
    summary.append("focus dance:")
    summary.append("  SAVE AS... ButtonPress -> WM focuses the plug-in toplevel (FocusIn): " + stat("ms_click_to_wm_focus_toplevel"))
    summary.append("  SAVE AS... ButtonPress -> X focus on the EDITOR window:             " + stat("ms_click_to_editor_focus"))
    summary.append("  Return/Escape KeyPress -> X focus leaves the EDITOR window:         " + stat("ms_endkey_to_focus_back"))
    summary.append("  outcomes: ")
    for d in sorted({r["dance"] for r in rows}):
        summary.append("    %2d x %s" % (sum(1 for r in rows if r["dance"] == d), d))
    summary.append("  focus given back to: " + ", ".join("%s x%d" % (w, sum(1 for r in rows if r["focus_back_to"] == w))
                                                   for w in sorted({r["focus_back_to"] for r in rows})))
    summary.append("  _NET_ACTIVE_WINDOW at the click / at the Space: " + ", ".join(sorted(
        {"%s / %s" % (r["active_at_click"], r["active_at_space"]) for r in rows})))

    tlines = []
    for r in rows:
        tlines.append("")
        tlines.append("trial %d (%s, %r): marks (ms from click) %s" % (r["trial"], r["ending"], r["name"], r["marks"]))
        tlines += ["   " + l for l in r["timeline"]]

    text = "\n".join(lines + summary)
    print(text)
    with open(os.path.join(rd, "summary.txt"), "w") as f:
        f.write(text + "\n\nFOCUS TIMELINES\n" + "\n".join(tlines) + "\n")
    with open(os.path.join(rd, "results.json"), "w") as f:
        json.dump(rows, f, indent=1, default=str)
    if LOG:
        LOG.write(text + "\n")
    print("\nfull log, timelines and screenshots:", rd)


if __name__ == "__main__":
    sys.exit(main())
