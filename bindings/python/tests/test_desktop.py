"""The package's rule for which desktop libveskar.so reads (veskar._desktop) against the library's own
choice: each environment given to both, the library in a fresh process (it chooses once per process),
the same answer expected. The compositors here are small fakes that list the globals they are given,
so that a compositor with and without screen capture is tried without one installed. Then what
find_window says when it cannot look."""
import os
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


def library_choice(env):
    """'x11', 'wayland' or None: what the library announces under `env`."""
    run = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, timeout=60)
    for line in run.stderr.splitlines():
        if "desktop: x11" in line:
            return "x11"
        if "desktop: wayland" in line:
            return "wayland"
        if "no desktop to capture" in line:
            return None
    pytest.fail(f"the library announced no desktop:\n{run.stderr}")


@pytest.fixture
def environments(tmp_path):
    """{case: environment}: this process's environment without the desktop's variables, plus the case's."""
    base = {k: v for k, v in os.environ.items()
            if k not in ("VESKAR_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET")}
    base["PYTHONPATH"] = os.pathsep.join(sys.path)
    base["XDG_RUNTIME_DIR"] = str(tmp_path)
    display = os.environ.get("DISPLAY", "")
    full = FakeCompositor(str(tmp_path), "wl-full", list(_desktop.WAYLAND_NEEDS) + ["wl_compositor"])
    bare = FakeCompositor(str(tmp_path), "wl-bare", ["wl_shm", "wl_compositor", "zxdg_output_manager_v1"])
    cases = {
        "forced x11": {"VESKAR_BACKEND": "x11", "DISPLAY": display},
        "forced wayland, no compositor": {"VESKAR_BACKEND": "wayland", "DISPLAY": display},
        "forced, unknown": {"VESKAR_BACKEND": "gnome", "DISPLAY": display},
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
    assert answers["a compositor without screen capture, no X11"][1] is None


def test_the_rule_says_why_it_chose_nothing():
    gone = lambda env: "gone"  # noqa: E731
    assert _desktop.choose({"VESKAR_BACKEND": "gnome"}).reason.startswith('VESKAR_BACKEND is "gnome"')
    none = _desktop.choose({"WAYLAND_DISPLAY": "w", "DISPLAY": ":9"}, wayland=gone, x11=gone)
    assert none == (None, "WAYLAND_DISPLAY=w can't be read (gone) and DISPLAY=:9 can't be opened (gone) "
                          "(VESKAR_BACKEND=x11 or wayland chooses one)")


@pytest.mark.parametrize("env, says", [
    ({"VESKAR_BACKEND": "wayland"}, "SWAYSOCK is not set"),
    ({"VESKAR_BACKEND": "gnome"}, 'VESKAR_BACKEND is "gnome"'),
    ({}, "WAYLAND_DISPLAY is not set and DISPLAY is not set"),
])
def test_find_window_says_what_is_missing_when_it_cannot_look(monkeypatch, env, says):
    for name in ("VESKAR_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    for call in (veskar.find_window, veskar.find_windows):
        with pytest.raises(veskar.VeskarError) as error:
            call("any title")
        assert says in str(error.value)
        assert "X display" not in str(error.value)
