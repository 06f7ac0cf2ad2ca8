"""Builds the wheel of the Python package quillmark with CMake.

CMake builds the compiled module and the decoders and installs the wheel's
component (python/CMakeLists.txt): the package's files, the decoder worker
and its module among them, into a staging prefix; the wheel takes that
package folder as it is. The
version is CMake's project version.

QUILLMARK_WHEEL_BUILD_DIR names an already configured build tree to build the
module in and take it from (the tests' way: nothing is compiled twice);
without it, a tree of only the module and the decoders is configured for the
Python running this, under build-python/.
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_FOLDER = os.path.join("lib", "python3", "dist-packages", "quillmark")
# Everything the package doesn't need stays unbuilt.
CONFIGURE_OPTIONS = [
    "-DCMAKE_BUILD_TYPE=Release",
    "-DQUILLMARK_PYTHON=ON",
    "-DQUILLMARK_GUI=OFF",
    "-DQUILLMARK_WORKBOOK=OFF",
    "-DQUILLMARK_TESTS=OFF",
    "-DQUILLMARK_BENCH=OFF",
    "-DQUILLMARK_FUZZ=OFF",
]


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as stream:
        return re.search(r"^project\(\s*Quillmark\s+VERSION\s+([0-9.]+)", stream.read(), re.MULTILINE).group(1)


def configured_soabi(build_tree):
    """The ABI of the Python a configured tree builds the module for."""
    with open(os.path.join(build_tree, "python", "quillmark", "_build_info.py"), encoding="utf-8") as stream:
        return re.search(r'^SOABI = "(.*)"$', stream.read(), re.MULTILINE).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_tree = os.environ.get("QUILLMARK_WHEEL_BUILD_DIR")
        if build_tree:
            build_tree = os.path.abspath(build_tree)
            # A wheel is tagged for the Python building it: the module must be for that one.
            built_for = configured_soabi(build_tree)
            if built_for != sysconfig.get_config_var("SOABI"):
                raise SystemExit(f"{build_tree} builds the module for {built_for}, not for this Python ({sys.executable})")
        else:
            build_tree = os.path.join(os.path.abspath(self.build_temp), "cmake")
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            subprocess.run(
                ["cmake", "-S", SOURCE, "-B", build_tree, *generator, *CONFIGURE_OPTIONS,
                 f"-DPython3_EXECUTABLE={sys.executable}"],
                check=True,
            )
        subprocess.run(["cmake", "--build", build_tree, "--target", "_quillmark"], check=True)

        staging = os.path.join(os.path.abspath(self.build_temp), "staging")
        shutil.rmtree(staging, ignore_errors=True)
        subprocess.run(
            ["cmake", "--install", build_tree, "--prefix", staging, "--component", "wheel", "--strip"],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        package = os.path.join(os.path.abspath(self.build_lib), "quillmark")
        shutil.rmtree(package, ignore_errors=True)
        shutil.copytree(os.path.join(staging, PACKAGE_FOLDER), package, symlinks=True)


# setuptools' own scratch folders: in the build tree given, else apart from CMake's build/.
if os.environ.get("QUILLMARK_WHEEL_BUILD_DIR"):
    SCRATCH = os.path.join(os.path.abspath(os.environ["QUILLMARK_WHEEL_BUILD_DIR"]), "python-wheel")
else:
    SCRATCH = os.path.join(SOURCE, "build-python")
os.makedirs(SCRATCH, exist_ok=True)

setup(
    version=project_version(),
    # No package for setuptools to gather: CMake's install lays out the package.
    packages=[],
    py_modules=[],
    # One stand-in extension makes the wheel a platform one, tagged for this Python.
    ext_modules=[Extension("quillmark._quillmark", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": SCRATCH},
        "egg_info": {"egg_base": SCRATCH},
    },
    zip_safe=False,
)
