"""Runs the binding against a built library: VESKAR_LIBRARY names it. ctest sets it to the native
libveskar.so and runs it on a 1920 x 1080 Xvfb display with a black root (scripts/x11-run.sh 24), or,
built with VESKAR_NATIVE_DESKTOP=memory, on the in-memory 1920 x 1080 black desktop."""
import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import veskar  # noqa: E402


@pytest.fixture(scope="session")
def vx(tmp_path_factory):
    # TRACER.TXT and relative file names land in a scratch folder, not in the source tree.
    os.chdir(tmp_path_factory.mktemp("cwd"))
    try:
        return veskar.load()
    except veskar.VeskarError as error:
        pytest.fail(f"{error} (set VESKAR_LIBRARY to the built library)")


@pytest.fixture(autouse=True)
def fresh_state(vx):
    """The library is one per process: every test starts from silent tracing, empty lists, the desktop."""
    vx.set_debug_mode(0)
    vx.set_message_boxes(True)
    vx.reset_colors()
    vx.reset_excluded_areas()
    vx.set_dofus_distance_mode(False)
    # A null handle while the desktop is the target would keep the client flag; go through another window.
    vx.set_window(0x1234, True)
    vx.set_window(None, True)
    yield
