"""The package under test is the build tree's (QUILLMARK_BUILD, default
"build"); quillmark-scan beside it is the reference."""

import json
import os
import subprocess
import sys

import pytest

BUILD = os.path.abspath(os.environ.get("QUILLMARK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
PACKAGE_PATH = os.path.join(BUILD, "python")
SCAN = os.path.join(BUILD, "cli", "quillmark-scan")
sys.path.insert(0, PACKAGE_PATH)


def run_scan(*arguments, cwd=None):
    """quillmark-scan's status, standard output and standard error."""
    done = subprocess.run([SCAN, *arguments], cwd=cwd, capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def json_records(output: bytes):
    """The records of quillmark-scan --json, its summary left out, as (file, place, offset, address)."""
    records = []
    for line in output.decode("utf-8", "surrogateescape").splitlines():
        record = json.loads(line)
        if "summary" not in record:
            records.append((record["file"], record.get("member", ""), record["offset"], record["address"]))
    return records


def frame_records(frame):
    """A computed frame's rows as json_records gives quillmark-scan's."""
    return [tuple(row) for row in frame[["file", "place", "offset", "address"]].itertuples(index=False)]


@pytest.fixture
def package_environment():
    """The environment a process needs to import the package under test."""
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [PACKAGE_PATH, environment.get("PYTHONPATH")]))
    return environment


def make_folders(root):
    """Folders with files with addresses and without, a folder within a
    folder within a folder, and links to folders: data/tob inside the tree
    (-r does not follow it), link beside it."""
    files = {
        "data/a.txt": "ann@example.com\n",
        "data/empty.txt": "no address\n",
        "data/b/b.txt": "bob@example.org\n",
        "data/b/c/c.txt": "cy@example.net, dee@example.net\n",
        "data/sub/s.txt": "sue@example.com\n",
        "data/sub/none.txt": "nothing\n",
        "data/sub/deep/d.txt": "dan@example.com\n",
    }
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as stream:
            stream.write(text)
    os.symlink("b", os.path.join(root, "data", "tob"))
    os.symlink("data", os.path.join(root, "link"))


def error_lines(messages: bytes):
    """quillmark-scan's error lines, as the errors a scan gives them."""
    return [line.removeprefix("quillmark-scan: ") for line in messages.decode("utf-8", "surrogateescape").splitlines()]
