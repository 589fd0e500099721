"""Runs the binding against a built library. ctest installs the package with pip (--target, into the
build folder) and runs these tests on it with no variable set, on a 1920 x 1080 Xvfb display with a
black root (scripts/x11-run.sh 24); VESKAR_LIBRARY may still name another library file.

VX_FROM_SOURCE=1 imports the package from this source tree instead of the installed one.
VX_WITHOUT_OPTIONAL=1 hides NumPy, Pillow and OpenCV, as on a machine without them: the binding must
then work without them, and the tests that need them are skipped.
"""
import os
import pathlib
import sys

import pytest

if os.environ.get("VX_WITHOUT_OPTIONAL") == "1":
    for name in ("numpy", "PIL", "cv2"):
        sys.modules[name] = None  # import then raises ImportError
if os.environ.get("VX_FROM_SOURCE") == "1":
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import veskar  # noqa: E402

REPO = pathlib.Path(__file__).resolve().parents[3]


@pytest.fixture(scope="session")
def vx(tmp_path_factory):
    # TRACER.TXT and relative file names land in a scratch folder, not in the source tree.
    os.chdir(tmp_path_factory.mktemp("cwd"))
    try:
        return veskar.load()
    except veskar.VeskarError as error:
        pytest.fail(f"{error} (install the package, or set VESKAR_LIBRARY to the built library)")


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
