"""The package's rule for which desktop libveskar.so reads (veskar._desktop) against the library's own
choice: each environment given to both, the library in a fresh process (it chooses once per process),
the same answer expected. The compositors here are small fakes that list the globals they are given,
so that a compositor with and without screen capture is tried without one installed; the session
buses are private dbus-daemons on which this process owns the names the library asks for. Then what
find_window says when it cannot look."""
import ctypes
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading

import pytest

import veskar
from veskar import _desktop

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="libveskar.so's choice of desktop")

# Loads the library and captures a corner of the desktop with every trace on the console, where the
# library announces its choice: "desktop: NAME (...)" or "no desktop to capture: ...".
CHILD = """
import veskar
vx = veskar.load()
vx.set_debug_mode(0x01)
vx.raw.SnapShot(0, 0, 9, 9, 0)
"""


class FakeCompositor:
    """A Wayland socket that lists `interfaces` as its globals and answers every sync, ignoring the rest."""

    def __init__(self, folder, name, interfaces):
        self.path = os.path.join(folder, name)
        self.interfaces = interfaces
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.talk, args=(conn,), daemon=True).start()

    def talk(self, conn):
        data = b""
        with conn:
            while True:
                try:
                    chunk = conn.recv(4096)
                except OSError:
                    return
                if not chunk:
                    return
                data += chunk
                while len(data) >= 8:
                    target, word = struct.unpack_from("=II", data)
                    size, opcode = word >> 16, word & 0xFFFF
                    if size < 8 or len(data) < size:
                        break
                    body, data = data[8:size], data[size:]
                    new_id = struct.unpack_from("=I", body)[0] if len(body) >= 4 else 0
                    reply = b""
                    if target == 1 and opcode == 1:  # get_registry
                        for number, interface in enumerate(self.interfaces, 1):
                            text = interface.encode() + b"\0"
                            text += b"\0" * (-len(text) % 4)
                            args = struct.pack("=II", number, len(interface) + 1) + text + struct.pack("=I", 1)
                            reply += struct.pack("=II", new_id, (8 + len(args)) << 16 | 0) + args
                    elif target == 1 and opcode == 0:  # sync: done, then the id is free again
                        reply = struct.pack("=III", new_id, 12 << 16 | 0, 0) + struct.pack("=III", 1, 12 << 16 | 1, new_id)
                    try:
                        conn.sendall(reply)
                    except OSError:  # the client has gone
                        return

    def close(self):
        self.server.close()


ANNOUNCED = re.compile(r"desktop: (x11|wayland|mutter|portal) \(|(no desktop to capture)")


def library_choice(env):
    """'x11', 'wayland', 'mutter', 'portal' or None: what the library announces under `env`. The child
    is ended once it has announced: a screen cast it would go on to start is not what is asked."""
    child = subprocess.Popen([sys.executable, "-c", CHILD], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    timer = threading.Timer(60, child.kill)
    timer.start()
    seen = []
    try:
        for line in child.stderr:
            seen.append(line)
            found = ANNOUNCED.search(line)
            if found:
                return found.group(1)
    finally:
        timer.cancel()
        child.kill()
        child.wait()
        child.stderr.close()
    pytest.fail("the library announced no desktop:\n" + "".join(seen))


class FakeBus:
    """A private session bus (dbus-daemon, no services to start) at `folder`/bus, on which this process
    owns `names`, each through a connection of its own held until close()."""

    def __init__(self, folder, names):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, "bus")
        self.address = "unix:path=" + self.path
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(f"<busconfig><type>session</type><listen>{self.address}</listen><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                    "</policy></busconfig>")
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.daemon.stdout.readline()  # printed once it listens
        self.owners = []
        for name in names:
            owner = _desktop.SessionBus({"DBUS_SESSION_BUS_ADDRESS": self.address})
            assert owner.call("RequestName", [("s", name), ("u", 4)]) == [1], name  # primary owner
            self.owners.append(owner)

    def close(self):
        for owner in self.owners:
            owner.close()
        self.daemon.kill()
        self.daemon.wait()
        self.daemon.stdout.close()


@pytest.fixture
def environments(tmp_path):
    """{case: environment}: this process's environment without the desktop's variables, plus the case's."""
    base = {k: v for k, v in os.environ.items()
            if k not in ("VESKAR_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET",
                         "DBUS_SESSION_BUS_ADDRESS")}
    base["PYTHONPATH"] = os.pathsep.join(sys.path)
    base["XDG_RUNTIME_DIR"] = str(tmp_path)
    display = os.environ.get("DISPLAY", "")
    full = FakeCompositor(str(tmp_path), "wl-full", list(_desktop.WAYLAND_NEEDS) + ["wl_compositor"])
    bare = FakeCompositor(str(tmp_path), "wl-bare", ["wl_shm", "wl_compositor", "zxdg_output_manager_v1"])
    # A bus that takes connections and never answers: both must give up on it and go on to X11.
    mute = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    mute.bind(str(tmp_path / "mute-bus"))
    mute.listen(8)
    cases = {
        "forced x11": {"VESKAR_BACKEND": "x11", "DISPLAY": display},
        "forced wayland, no compositor": {"VESKAR_BACKEND": "wayland", "DISPLAY": display},
        "forced mutter, no session bus": {"VESKAR_BACKEND": "mutter", "DISPLAY": display},
        "forced portal, no session bus": {"VESKAR_BACKEND": "portal", "DISPLAY": display},
        "forced, unknown": {"VESKAR_BACKEND": "gnome", "DISPLAY": display},
        "a compositor without screen capture, a bus that is not there":
            {"WAYLAND_DISPLAY": "wl-bare", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nowhere/bus", "DISPLAY": display},
        "a compositor without screen capture, a bus that never answers":
            {"WAYLAND_DISPLAY": "wl-bare", "DBUS_SESSION_BUS_ADDRESS": f"unix:path={tmp_path}/mute-bus",
             "DISPLAY": display},
        "nothing at all": {},
        "a display that can't be opened": {"DISPLAY": ":4097"},
        "X11": {"DISPLAY": display},
        "no compositor behind WAYLAND_DISPLAY": {"WAYLAND_DISPLAY": "wl-none", "DISPLAY": display},
        "a compositor with screen capture": {"WAYLAND_DISPLAY": "wl-full", "DISPLAY": display},
        "a compositor with screen capture, by path": {"WAYLAND_DISPLAY": full.path},
        "a compositor without screen capture": {"WAYLAND_DISPLAY": "wl-bare", "DISPLAY": display},
        "a compositor without screen capture, no X11": {"WAYLAND_DISPLAY": "wl-bare"},
        "no XDG_RUNTIME_DIR": {"WAYLAND_DISPLAY": "wl-full", "XDG_RUNTIME_DIR": "", "DISPLAY": display},
    }
    yield {name: {**base, **extra} for name, extra in cases.items()}
    full.close()
    bare.close()
    mute.close()


def test_the_package_and_the_library_choose_the_same_desktop(environments):
    if not os.environ.get("DISPLAY"):
        pytest.fail("the binding's tests run on an X display (scripts/x11-run.sh)")
    answers = {}
    for name, env in environments.items():
        env = {k: v for k, v in env.items() if v != ""}
        answers[name] = (_desktop.choose(env).name, library_choice(env))
    assert {name: got for name, (got, _) in answers.items()} == {name: want for name, (_, want) in answers.items()}
    # The cases reach every answer, a compositor's offer deciding between the two desktops.
    assert answers["a compositor with screen capture"][1] == "wayland"
    assert answers["a compositor without screen capture"][1] == "x11"
    assert answers["a compositor without screen capture, a bus that never answers"][1] == "x11"
    assert answers["a compositor without screen capture, no X11"][1] is None
    assert answers["forced mutter, no session bus"][1] == "mutter"
    assert answers["forced portal, no session bus"][1] == "portal"


@pytest.fixture
def buses(tmp_path):
    """{case: environment} on private session buses: one with nobody on it, one where GNOME's screen
    casts and the portal are both owned, one with the portal alone."""
    if not shutil.which("dbus-daemon"):
        pytest.skip("dbus-daemon is not installed")
    try:
        ctypes.CDLL("libdbus-1.so.3")
    except OSError:
        pytest.skip("libdbus-1.so.3 is not installed")
    base = {k: v for k, v in os.environ.items()
            if k not in ("VESKAR_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET",
                         "DBUS_SESSION_BUS_ADDRESS")}
    base["PYTHONPATH"] = os.pathsep.join(sys.path)
    base["XDG_RUNTIME_DIR"] = str(tmp_path)
    display = os.environ.get("DISPLAY", "")
    full = FakeCompositor(str(tmp_path), "wl-full", list(_desktop.WAYLAND_NEEDS) + ["wl_compositor"])
    bare = FakeCompositor(str(tmp_path), "wl-bare", ["wl_shm", "wl_compositor", "zxdg_output_manager_v1"])
    empty = FakeBus(str(tmp_path / "empty"), [])
    gnome = FakeBus(str(tmp_path / "gnome"), [_desktop.MUTTER_NAME, _desktop.PORTAL_NAME])
    portal = FakeBus(str(tmp_path / "portal"), [_desktop.PORTAL_NAME])
    try:
        cases = {
            # name: (environment, the answer both must give)
            "nobody on the bus": ({"DBUS_SESSION_BUS_ADDRESS": empty.address, "WAYLAND_DISPLAY": "wl-bare",
                                   "DISPLAY": display}, "x11"),
            "nobody on the bus, no X11": ({"DBUS_SESSION_BUS_ADDRESS": empty.address, "WAYLAND_DISPLAY": "wl-bare"},
                                          None),
            "GNOME, before wlr-screencopy": ({"DBUS_SESSION_BUS_ADDRESS": gnome.address, "WAYLAND_DISPLAY": "wl-full",
                                              "DISPLAY": display}, "mutter"),
            "GNOME, the bus found in XDG_RUNTIME_DIR": ({"XDG_RUNTIME_DIR": str(tmp_path / "gnome"),
                                                        "WAYLAND_DISPLAY": bare.path}, "mutter"),
            "GNOME without WAYLAND_DISPLAY": ({"DBUS_SESSION_BUS_ADDRESS": gnome.address, "DISPLAY": display}, "x11"),
            "the portal, after wlr-screencopy": ({"DBUS_SESSION_BUS_ADDRESS": portal.address,
                                                  "WAYLAND_DISPLAY": "wl-full"}, "wayland"),
            "the portal, before X11": ({"DBUS_SESSION_BUS_ADDRESS": portal.address, "WAYLAND_DISPLAY": "wl-bare",
                                        "DISPLAY": display}, "portal"),
        }
        yield {name: ({**base, **extra}, want) for name, (extra, want) in cases.items()}
    finally:
        for bus in (empty, gnome, portal):
            bus.close()
        full.close()
        bare.close()


def test_the_session_bus_decides_alike(buses):
    got = {name: (_desktop.choose(env).name, library_choice(env)) for name, (env, _) in buses.items()}
    assert got == {name: (want, want) for name, (_, want) in buses.items()}
    # Nobody owns a name the bus can't start either: the reason is the library's.
    reason = _desktop.choose(buses["nobody on the bus, no X11"][0]).reason
    assert "org.freedesktop.portal.Desktop is not on the session bus" in reason


def test_the_rule_says_why_it_chose_nothing():
    gone = lambda env: "gone"  # noqa: E731
    assert _desktop.choose({"VESKAR_BACKEND": "gnome"}).reason.startswith(
        'VESKAR_BACKEND is "gnome"; set it to x11, wayland, mutter or portal')
    none = _desktop.choose({"WAYLAND_DISPLAY": "w", "DISPLAY": ":9"}, wayland=gone, x11=gone,
                           bus=lambda name, env: f"{name} gone")
    assert none == (None, "WAYLAND_DISPLAY=w can't be read (gone; org.freedesktop.portal.Desktop gone) and "
                          "DISPLAY=:9 can't be opened (gone) (VESKAR_BACKEND=x11, wayland, mutter or portal chooses one)")
    # Without a bus or libdbus there is no screen cast, as for the library.
    env = {"WAYLAND_DISPLAY": "w", "XDG_RUNTIME_DIR": "/nowhere"}
    assert _desktop.cast_refusal(_desktop.MUTTER_NAME, env).startswith("no session bus (DBUS_SESSION_BUS_ADDRESS")
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nowhere/bus"
    assert _desktop.cast_refusal(_desktop.PORTAL_NAME, env).startswith("can't connect to the session bus: ")


def test_a_bus_that_never_answers_is_no_screen_cast_within_the_time_limit(tmp_path, monkeypatch):
    # A socket that takes connections and says nothing: libdbus alone would wait for its greeting forever.
    mute = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    mute.bind(str(tmp_path / "bus"))
    mute.listen(8)
    monkeypatch.setattr(_desktop, "BUS_SECONDS", 0.3)
    gone = lambda env: "gone"  # noqa: E731
    try:
        for env in ({"DBUS_SESSION_BUS_ADDRESS": f"unix:path={tmp_path}/bus"}, {"XDG_RUNTIME_DIR": str(tmp_path)}):
            chosen = _desktop.choose({"WAYLAND_DISPLAY": "w", **env}, wayland=gone, x11=gone)
            assert chosen == (None, "WAYLAND_DISPLAY=w can't be read (gone; can't connect to the session bus: no "
                                    "answer within 300 ms) and DISPLAY is not set (VESKAR_BACKEND=x11, wayland, "
                                    "mutter or portal chooses one)")
    finally:
        mute.close()


@pytest.mark.parametrize("env, says", [
    ({"VESKAR_BACKEND": "wayland"}, "SWAYSOCK is not set"),
    ({"VESKAR_BACKEND": "gnome"}, 'VESKAR_BACKEND is "gnome"'),
    ({}, "WAYLAND_DISPLAY is not set and DISPLAY is not set"),
    ({"VESKAR_BACKEND": "mutter"}, "(VESKAR_BACKEND=mutter): GNOME under Wayland gives no client the positions"),
    ({"VESKAR_BACKEND": "portal"}, "(VESKAR_BACKEND=portal): the screen-cast portal is asked for monitors only"),
    # The desktop's name decides nothing: without GNOME on the session bus the library reads no GNOME.
    ({"XDG_CURRENT_DESKTOP": "GNOME", "WAYLAND_DISPLAY": "wl-none", "XDG_RUNTIME_DIR": "/nowhere"},
     "WAYLAND_DISPLAY=wl-none can't be read (Wayland: can't connect to the compositor wl-none"),
])
def test_find_window_says_what_is_missing_when_it_cannot_look(monkeypatch, env, says):
    for name in ("VESKAR_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS",
                 "XDG_CURRENT_DESKTOP"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    for call in (veskar.find_window, veskar.find_windows):
        with pytest.raises(veskar.VeskarError) as error:
            call("any title")
        assert says in str(error.value)
        assert "X display" not in str(error.value)


def test_find_window_refuses_on_gnome_found_on_the_bus(buses, monkeypatch):
    env, _ = buses["GNOME, the bus found in XDG_RUNTIME_DIR"]
    for name in ("VESKAR_BACKEND", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP"):
        monkeypatch.delenv(name, raising=False)
    for name in ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
        monkeypatch.setenv(name, env[name])
    with pytest.raises(veskar.VeskarError, match="org.gnome.Mutter.ScreenCast is on the session bus.*GNOME under "
                                                 "Wayland gives no client"):
        veskar.find_windows()
