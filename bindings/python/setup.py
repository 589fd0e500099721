"""Puts the native library into the package: libveskar.so built with CMake from this repository (or
Veskar.dll built beforehand, for the Windows wheel), so that ``veskar.load()`` finds it beside the
package. The metadata is in pyproject.toml.

Environment:
  VESKAR_BUILD_DIR         the CMake build folder to configure (when new) and build the library in;
                           default: build/python at the repository's root. A folder configured
                           already (build/native) is reused as it is.
  VESKAR_PREBUILT_LIBRARY  a library file built beforehand to package instead (scripts/wheel.sh uses it
                           for Veskar.dll); nothing is built.
  VESKAR_WHEEL_PLATFORM    the wheel's platform tag (win_amd64 with a prebuilt Veskar.dll); default: this
                           machine's.
"""
import os
import pathlib
import shutil
import subprocess

from setuptools import setup
from setuptools.dist import Distribution
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: pip then installs without one
    bdist_wheel = None

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]


def build_library() -> pathlib.Path:
    """The library file to package: the prebuilt one, or libveskar.so built here."""
    prebuilt = os.environ.get("VESKAR_PREBUILT_LIBRARY")
    if prebuilt:
        path = pathlib.Path(prebuilt)
        if not path.is_file():
            raise SystemExit(f"VESKAR_PREBUILT_LIBRARY: no file {path}")
        return path
    if not (ROOT / "CMakeLists.txt").is_file():
        raise SystemExit(
            f"veskar: the library's sources are not at {ROOT}; install from a clone of the repository "
            "(pip install ./bindings/python), or set VESKAR_PREBUILT_LIBRARY"
        )
    cmake = shutil.which("cmake")
    if not cmake:
        raise SystemExit("veskar: building libveskar.so needs cmake and g++ (apt-get install cmake g++, and the "
                         "libraries the README lists)")
    folder = pathlib.Path(os.environ.get("VESKAR_BUILD_DIR") or ROOT / "build" / "python")
    if not (folder / "CMakeCache.txt").is_file():
        subprocess.check_call([cmake, "-S", str(ROOT), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
                               "-DVESKAR_TESTS=OFF"])
    subprocess.check_call([cmake, "--build", str(folder), "--target", "veskar", "-j", str(os.cpu_count() or 2)])
    return folder / "libveskar.so"


class BuildWithLibrary(build_py):
    """Copies the library into the package's build folder, beside __init__.py."""

    def run(self):
        super().run()
        library = build_library()
        package = os.path.join(self.build_lib, "veskar")
        # The build folder is shared by every build from this tree: a library of an earlier build (the
        # native one before a Windows wheel) must not end up in this one.
        for name in ("libveskar.so", "Veskar.dll", "libveskar.dylib"):
            stale = os.path.join(package, name)
            if os.path.exists(stale):
                os.remove(stale)
        self.copy_file(str(library), os.path.join(package, library.name))


commands = {"build_py": BuildWithLibrary}

if bdist_wheel is not None:

    class PlatformWheel(bdist_wheel):
        """A wheel for one platform (it holds a native library) and any Python 3 (ctypes, no extension)."""

        def get_tag(self):
            platform = os.environ.get("VESKAR_WHEEL_PLATFORM") or super().get_tag()[2]
            return "py3", "none", platform

    commands["bdist_wheel"] = PlatformWheel

class LibraryDistribution(Distribution):
    """Holds a native library: installed into platlib, and a wheel for one platform."""

    def has_ext_modules(self):
        return True


setup(cmdclass=commands, distclass=LibraryDistribution)
