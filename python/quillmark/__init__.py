"""Quillmark finds e-mail addresses inside any file.

It parses no format: it reads a file's bytes, counts the "@" bytes and cuts an
address out around each "@" by a character-class rule. ``scan_file`` gives
what ``quillmark-scan --json`` gives; ``quillmark.dask`` scans on a cluster.
"""

from __future__ import annotations

import os
import warnings
from typing import Iterable, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _build_info


def _load_extension():
    """The compiled module; under another Python than the one it was built
    for, an ImportError that says so instead of one that names no reason."""
    import importlib.machinery
    import sys
    import sysconfig

    try:
        from . import _quillmark
    except ImportError as error:
        # Each Python looks only for its own suffix: the built file is there but not seen.
        if "." + _build_info.SOABI + ".so" not in importlib.machinery.EXTENSION_SUFFIXES:
            raise ImportError(
                f"quillmark was built for Python {_build_info.PYTHON} ({_build_info.SOABI}); "
                f"this is Python {sys.version_info.major}.{sys.version_info.minor} "
                f"({sysconfig.get_config_var('SOABI')}), {sys.executable}",
                name=__name__,
            ) from error
        raise
    return _quillmark


_quillmark = _load_extension()
__version__ = _build_info.VERSION

# The decoder worker and its module lie beside this file (the wheel, the
# build tree) or, installed beside the programs, in their module folder.
_package_folder = os.path.dirname(os.path.abspath(__file__))
if os.path.exists(os.path.join(_package_folder, "quillmark-decoder")):
    _quillmark.set_package_folder(os.path.join(_package_folder, ""))
else:
    _quillmark.set_package_folder(os.path.normpath(os.path.join(_package_folder, _build_info.MODULE_FOLDER_FROM_PACKAGE)) + os.sep)

__all__ = [
    "Address",
    "DamagedWarning",
    "LookInsideWarning",
    "count",
    "is_plausible",
    "scan",
    "scan_file",
    "walk",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Paths = Union[PathLike, Iterable[PathLike]]


def _path_list(paths: Paths) -> List[str]:
    """The names in ``paths``: one str, bytes or path object is one path, as
    ``open`` takes it, not a sequence of characters."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fsdecode(path) for path in paths]


class Address(NamedTuple):
    """An address and where it lies: ``place`` is "" for the file's own bytes,
    else the member, stream or page inside it ("b.zip!c.txt", "page-2");
    ``offset`` counts bytes in that place."""

    place: str
    offset: int
    address: str


class LookInsideWarning(UserWarning):
    """A place inside a file was skipped (a limit, an encrypted member)."""


class DamagedWarning(LookInsideWarning):
    """A place inside a file was damaged; what came before the damage was scanned."""


def scan(data) -> list:
    """The addresses in ``data``, any object that lends its bytes (bytes,
    bytearray, memoryview, mmap, a contiguous NumPy array), read where they
    lie, in the order ``quillmark-scan`` prints them."""
    return _quillmark.scan(data)


def count(data) -> int:
    """The number of "@" bytes in ``data``."""
    return _quillmark.count(data)


def is_plausible(address: str) -> bool:
    """Whether ``address`` passes ``--valid``: a domain with valid labels that
    ends in a known public suffix with a label before it."""
    return _quillmark.is_plausible(address)


def scan_file(
    path: PathLike,
    decode: bool = False,
    valid: bool = False,
    *,
    max_depth: Optional[int] = None,
    max_decoded: Union[int, str, None] = None,
    max_ratio: Optional[int] = None,
    max_seconds: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
) -> Iterator[Address]:
    """The addresses in the file ``path``, as ``quillmark-scan --json`` gives
    them: with ``decode``, inside compressed files, archives, documents and
    mail (``-z``, bounded by the limits, which take the command line's
    values); with ``valid``, only plausible ones (``--valid``). Looking
    inside runs in a worker process: past ``max_seconds`` (default 60, 0 for
    none) or ``max_memory`` (default "1G", 0 for none), or when the worker
    crashes, the file's own bytes are scanned instead and a DamagedWarning
    says "not looked inside" and why.

    The file is opened at once, and scanned by a thread of its own while
    the records are read: the first comes before the file is scanned to its
    end, and memory stays bounded however many there are. Closing the
    iterator (or dropping it) stops the scan.

    Raises FileNotFoundError, PermissionError or another OSError when the
    file can't be opened (or, while reading, read), ValueError for a bad
    limit. Places skipped or damaged inside the file are warnings
    (LookInsideWarning, DamagedWarning), given where they lie among the records.
    """
    name = os.fsencode(path)
    chunks = _quillmark.scan_file(name, Address, decode=decode, valid=valid, max_depth=max_depth,
                                  max_decoded=max_decoded, max_ratio=max_ratio, max_seconds=max_seconds,
                                  max_memory=max_memory)
    return _records(chunks, os.fsdecode(name))


def _records(chunks, name: str) -> Iterator[Address]:
    for records, notes in chunks:
        at = 0
        for before, place, reason, damaged in notes:
            yield from records[at:before]
            at = before
            where = name + ("!" + place if place else "")
            warnings.warn(f"{where}: {reason}", DamagedWarning if damaged else LookInsideWarning, stacklevel=2)
        yield from records[at:] if at else records


def walk(paths: Paths, recursive: bool = True, follow: bool = False, mask: str = "*.*") -> Tuple[list, list]:
    """The files ``quillmark-scan`` goes through for ``paths`` (one path, or
    several; with ``-r`` when ``recursive``, ``-L`` when ``follow``): the
    names of those it scans, in its order, and the folders it could not read
    ("PATH: reason")."""
    names, _, errors = _quillmark.walk([os.fsencode(p) for p in _path_list(paths)], recursive=recursive, follow=follow,
                                       mask=mask)
    return [os.fsdecode(name) for name in names.split(b"\0")] if names else [], errors
