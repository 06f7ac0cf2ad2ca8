"""The wheel that pyproject.toml builds, from the build tree QUILLMARK_BUILD
(default "build") without compiling again, installed into a fresh virtual
environment of this Python and used from outside the source tree."""

import gzip
import os
import re
import subprocess
import sys
import zipfile

import pytest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(os.environ.get("QUILLMARK_BUILD", os.path.join(SOURCE, "build")))


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as stream:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", stream.read(), re.MULTILINE).group(1)


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The wheel built with the build tools Debian ships, offline, and the
    Python of the environment it is installed into."""
    root = tmp_path_factory.mktemp("wheel")
    environment = dict(os.environ, QUILLMARK_WHEEL_BUILD_DIR=BUILD, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                       PIP_DISABLE_PIP_VERSION_CHECK="1")
    environment.pop("PYTHONPATH", None)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(root / "venv")], check=True)
    python = str(root / "venv" / "bin" / "python")
    subprocess.run(
        [python, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-w", str(root / "dist"), SOURCE],
        env=environment, check=True, cwd=root, capture_output=True,
    )
    (wheel,) = (root / "dist").iterdir()
    subprocess.run([python, "-m", "pip", "install", "--no-deps", str(wheel)], env=environment, check=True,
                   cwd=root, capture_output=True)
    return wheel, python, environment


def test_the_wheel_is_for_this_python_and_carries_the_decoders(installed):
    wheel, _, _ = installed
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    assert wheel.name.startswith(f"quillmark-{project_version()}-{tag}-{tag}-linux_")
    with zipfile.ZipFile(wheel) as archive:
        names = {info.filename: info for info in archive.infolist()}
    suffix = __import__("sysconfig").get_config_var("EXT_SUFFIX")
    for name in ("__init__.py", "dask.py", "_build_info.py", "py.typed", "libquillmark-decode.so", "_quillmark" + suffix):
        assert "quillmark/" + name in names
    # The worker runs as a program: pip keeps the mode the wheel records.
    assert names["quillmark/quillmark-decoder"].external_attr >> 16 & 0o111


def test_the_installed_package_tells_its_version_and_looks_inside_with_its_own_decoders(installed, tmp_path):
    _, python, environment = installed
    with gzip.open(tmp_path / "input.txt.gz", "wb") as stream:
        stream.write(b"to ann@example.com\n")
    # From outside the source and build trees; a notice (decoders not found) is an error.
    done = subprocess.run(
        [python, "-W", "error", "-c",
         "import sys, importlib.metadata, quillmark\n"
         "print(quillmark.__file__)\n"
         "print(quillmark.__version__, importlib.metadata.version('quillmark'))\n"
         "print(*[r.address for r in quillmark.scan_file(sys.argv[1], decode=True)])",
         str(tmp_path / "input.txt.gz")],
        env=environment, cwd=tmp_path, capture_output=True, text=True,
    )
    assert done.returncode == 0, done.stderr
    where, versions, found = done.stdout.splitlines()
    assert where.startswith(os.path.dirname(os.path.dirname(python)) + os.sep)
    assert versions.split() == [project_version()] * 2
    assert found == "ann@example.com"
