"""Scanning files on a Dask cluster.

``scan(path)`` gives a ``dask.dataframe`` of the addresses in the files
named, the folders (walked as ``quillmark-scan -r`` walks them) and the globs,
computed on whatever client is current, as ``dd.read_csv`` gives a file's rows. ``python3 -m quillmark.dask PATH...
--out DIR`` writes one part per task and a summary, on a scheduler
(``--scheduler tcp://HOST:8786``) or a local cluster of processes.
"""

from __future__ import annotations

import argparse
import array
import asyncio
import errno
import glob
import json
import os
import secrets
import shutil
import sys
from typing import Iterable, List, NamedTuple, Optional, Sequence, Set, Tuple, Union

import dask
import dask.dataframe as dd
import pandas as pd
from dask.dataframe.utils import clear_known_categories
from dask.utils import parse_bytes

from . import Paths, _path_list, _quillmark

__all__ = ["Plan", "ScanError", "scan", "scan_with_errors", "plan", "main"]

# The types of every partition, an empty one too: a task that finds nothing
# gives the same frame as one that finds much.
# Names and places repeat from row to row: categories, whose rows hold codes.
TYPES = {"file": "category", "place": "category", "offset": "int64", "address": object, "file_bytes": "category"}
ERROR_TYPES = {"file": object, "message": object, "damaged": bool}
COLUMNS = list(TYPES)
ERROR_COLUMNS = list(ERROR_TYPES)

FILES_PER_TASK = 2000
BLOCKSIZE = "64MiB"
# Listing tasks for each folder named: a few, each walking a share of its sub-folders.
LISTING_TASKS = 16


class ScanError(Exception):
    """What ``scan`` raises when a file or folder could not be read, or a
    place inside a file was skipped or damaged: its frame of addresses has no
    room to say so (``scan_with_errors`` gives these as rows). ``errors``
    holds their lines, "PATH: reason", as quillmark-scan prints them: the
    folders that could not be listed, or the errors of the task that met
    them."""

    def __init__(self, errors: Sequence[str]):
        super().__init__(list(errors))
        self.errors = list(errors)

    def __str__(self) -> str:
        first = "; ".join(self.errors[:3]) + ("; ..." if len(self.errors) > 3 else "")
        return f"{len(self.errors)} error{'s' if len(self.errors) != 1 else ''} ({first}): " \
            "scan_with_errors gives them as rows"


def _frame(columns: dict, types: dict) -> pd.DataFrame:
    return pd.DataFrame({column: pd.Series(columns[column], dtype=kind) for column, kind in types.items()})


def _meta(types: dict) -> pd.DataFrame:
    # Each partition has categories of its own: dask is told they are not known ahead.
    return clear_known_categories(_frame({column: [] for column in types}, types))


def _error_frame(rows: Sequence[tuple]) -> pd.DataFrame:
    return _frame({column: [row[i] for row in rows] for i, column in enumerate(ERROR_COLUMNS)}, ERROR_TYPES)


class _Input(NamedTuple):
    opened: str  # where the workers find it: resolved where the client stands
    shown: str  # as given, as quillmark-scan run there names it


def _writable(name: str) -> str:
    """``name``, whose bytes that are not UTF-8 Python keeps as lone
    surrogates, with each such byte written as a backslash escape (\\xNN):
    text any writer takes."""
    return os.fsencode(name).decode("utf-8", "backslashreplace")


def _local(path: Paths, storage_options: Optional[dict]) -> List[str]:
    """The names in ``path``, refused unless they are local: this scan reads
    files where the workers see them, through no file system layer."""
    if storage_options:
        raise NotImplementedError("only local paths are scanned: storage_options are not supported")
    names = _path_list(path)
    for name in names:
        scheme = name.split("://", 1)[0] if "://" in name else ""
        if scheme.isidentifier() and scheme != "file":
            raise NotImplementedError(f"only local paths are scanned: {name} names the file system {scheme}://")
    return [name[len("file://"):] if name.startswith("file://") else name for name in names]


def _inputs(names: Sequence[str]) -> List[_Input]:
    """The paths given, globs expanded; a relative one is resolved against
    the client's working folder, not the one each worker happens to have."""
    inputs = []
    for path in names:
        names = [path]
        if not os.path.lexists(path) and glob.has_magic(path):
            names = sorted(glob.glob(path, recursive=True))
            if not names:
                raise FileNotFoundError(errno.ENOENT, "no file matches the pattern", path)
        for name in names:
            # Joined, not normalised: quillmark-scan names a folder's files by appending to the name given.
            inputs.append(_Input(os.path.join(os.getcwd(), name) if name and not os.path.isabs(name) else name, name))
    return inputs


def _walk_each(inputs: Sequence[str], recursive: bool, mask: str, follow: bool) -> list:
    """Each of ``inputs`` walked on its own (see ``_quillmark.walk_each``), as
    a few compact objects that cross from a worker at once."""
    return _quillmark.walk_each([os.fsencode(name) for name in inputs], recursive=recursive, mask=mask, follow=follow)


class _Walk(NamedTuple):
    names: List[str]
    sizes: "array.array[int]"
    errors: List[Tuple[str, str]]  # path, "PATH: reason"
    # known, device, inode, its files' start and end, its errors' start and
    # end, where the folders below it end
    spans: List[Tuple[int, ...]]
    left_out: List[Tuple[str, int, int]]  # path, where among the files, where among the errors


def _decoded(walk: tuple) -> _Walk:
    names, sizes, errors, spans, left_out = walk
    numbers = array.array("q", spans)
    return _Walk(list(map(os.fsdecode, names.split(b"\0"))) if names else [], array.array("q", sizes),
                 list(errors), [tuple(numbers[i:i + 8]) for i in range(0, len(numbers), 8)], list(left_out))


def _repeats(walk: _Walk, visited: Set[Tuple[int, int]]) -> List[Tuple[int, ...]]:
    """The folders of ``walk`` already walked, each with the folders below
    it; the others join ``visited``, in the order the walk entered them."""
    repeats = []
    at = 0
    while at < len(walk.spans):
        span = walk.spans[at]
        known, identity = span[0], span[1:3]
        if known and identity in visited:
            repeats.append(span)
            at = span[7]
            continue
        if known:
            visited.add(identity)
        at += 1
    return repeats


def _outside(count: int, ranges: Iterable[Tuple[int, int]]) -> Iterable[Tuple[int, int]]:
    """The stretches of ``range(count)`` that lie outside ``ranges`` (disjoint or nested)."""
    at = 0
    for start, end in sorted(ranges):
        if start > at:
            yield at, start
        at = max(at, end)
    if at < count:
        yield at, count


def _join(walk: _Walk, below: Sequence[_Walk], visited: Set[Tuple[int, int]], files: list, errors: list) -> None:
    """Adds what ``walk`` found to ``files`` (name, size) and ``errors``
    (path, line) in quillmark-scan's order, each real folder once as its
    walk keeps them: a folder ``visited`` already is left out, its tree with
    it. ``below`` holds the walks of the sub-folders it left out, each put
    where -r would have put it."""
    repeats = _repeats(walk, visited)
    if walk.left_out:
        # A walk without -r entered its root folder only.
        if repeats:
            return
        file_at = error_at = 0
        for (_, file_end, error_end), tree in zip(walk.left_out, below):
            files.extend(zip(walk.names[file_at:file_end], walk.sizes[file_at:file_end]))
            errors.extend(walk.errors[error_at:error_end])
            _join(tree, (), visited, files, errors)
            file_at, error_at = file_end, error_end
        files.extend(zip(walk.names[file_at:], walk.sizes[file_at:]))
        errors.extend(walk.errors[error_at:])
        return
    for start, end in _outside(len(walk.names), ((span[3], span[4]) for span in repeats)):
        files.extend(zip(walk.names[start:end], walk.sizes[start:end]))
    for start, end in _outside(len(walk.errors), ((span[5], span[6]) for span in repeats)):
        errors.extend(walk.errors[start:end])


class _Plan(NamedTuple):
    groups: List[List[str]]  # as the workers open them
    shown: List[Optional[List[str]]]  # as quillmark-scan names them, when that differs
    errors: List[Tuple[str, str]]  # the folders that could not be listed: path as shown, "PATH: reason"


def _shares(items: Sequence, tasks: int) -> List[Sequence]:
    count = min(len(items), tasks)
    return [items[i::count] for i in range(count)]


class _Listing(NamedTuple):
    """How the paths are listed and grouped into tasks."""
    files_per_task: int = FILES_PER_TASK
    blocksize: Union[int, str, None] = BLOCKSIZE
    mask: str = "*.*"
    follow: bool = False
    storage_options: Optional[dict] = None


def _plan(path: Paths, listing: _Listing) -> _Plan:
    bytes_per_task = float("inf") if listing.blocksize is None else parse_bytes(listing.blocksize)
    files_per_task = listing.files_per_task
    if files_per_task < 1 or bytes_per_task < 1:
        raise ValueError("files_per_task and blocksize must be at least 1")
    inputs = _inputs(_local(path, listing.storage_options))
    walking = {"mask": listing.mask, "follow": listing.follow}
    # Each input on its own first: a file is itself, a folder its entries
    # and the sub-folders -r enters, whose trees are then listed in shares.
    order = list(range(len(inputs)))
    shares = _shares(order, LISTING_TASKS)
    tops: List[_Walk] = [None] * len(inputs)  # type: ignore[list-item]
    listed = dask.compute(*[dask.delayed(_walk_each, pure=False)([inputs[i].opened for i in share], False, **walking)
                            for share in shares])
    for share, walks in zip(shares, listed):
        for i, walk in zip(share, walks):
            tops[i] = _decoded(walk)
    roots: Set[tuple] = set()
    folders = []  # (input, left-out index, path)
    for i, top in enumerate(tops):
        root = top.spans[0][:3] if top.spans else None
        if root and root[0] and root in roots:
            continue  # a folder named again lists nothing
        roots.add(root)
        folders.extend((i, k, path) for k, (path, _, _) in enumerate(top.left_out))
    below: List[List[_Walk]] = [[None] * len(top.left_out) for top in tops]  # type: ignore[misc]
    shares = _shares(folders, LISTING_TASKS * max(1, sum(1 for top in tops if top.left_out)))
    listed = dask.compute(*[dask.delayed(_walk_each, pure=False)([path for _, _, path in share], True, **walking)
                            for share in shares])
    for share, walks in zip(shares, listed):
        for (i, k, _), walk in zip(share, walks):
            below[i][k] = _decoded(walk)

    visited: Set[Tuple[int, int]] = set()
    files: List[Tuple[str, int]] = []
    shown: List[str] = []
    errors: List[Tuple[str, str]] = []
    for given, top, trees in zip(inputs, tops, below):
        file_at, error_at = len(files), len(errors)
        _join(top, trees, visited, files, errors)
        # quillmark-scan names a folder's files after the folder as it was given.
        cut = len(given.opened)
        shown.extend(given.shown + name[cut:] for name, _ in files[file_at:])
        errors[error_at:] = [(given.shown + path[cut:], given.shown + line[cut:]) for path, line in errors[error_at:]]

    groups: List[List[str]] = []
    shown_groups: List[List[str]] = []
    size = 0
    for (name, length), label in zip(files, shown):
        if not groups or len(groups[-1]) >= files_per_task or (groups[-1] and size + length > bytes_per_task):
            groups.append([])
            shown_groups.append([])
            size = 0
        groups[-1].append(name)
        shown_groups[-1].append(label)
        size += length
    return _Plan(groups, [s if s != g else None for g, s in zip(groups, shown_groups)], errors)


class Plan(list):
    """The groups of files ``plan`` gives, named as the workers open them;
    ``errors`` are the folders that could not be listed, "PATH: reason" as
    quillmark-scan prints them."""

    errors: List[str]


def plan(
    path: Paths,
    files_per_task: int = FILES_PER_TASK,
    blocksize: Union[int, str, None] = BLOCKSIZE,
    *,
    mask: str = "*.*",
    follow: bool = False,
    storage_options: Optional[dict] = None,
) -> Plan:
    """The files to scan for ``path`` (a str, bytes or path object, a glob,
    or a list of them: files, folders walked as ``-r`` walks them), in
    quillmark-scan's order, each once, grouped into tasks of at most
    ``files_per_task`` files and ``blocksize`` bytes (an int, or a str such
    as "64MiB" or "1GB"; None for no bound; a larger file is a task of its
    own). Folders are listed through ``mask`` (``--mask``), and with
    ``follow`` links to folders are followed (``-L``), as ``quillmark.walk``
    lists them. Relative paths are resolved against this process's working
    folder, so that the workers find what it sees. The folders are listed in
    parallel on the current scheduler; those that could not be listed are
    the result's ``errors``. Raises FileNotFoundError for a glob that
    matches nothing, NotImplementedError for ``storage_options`` or a path
    that is not local ("s3://...")."""
    planned = _plan(path, _Listing(files_per_task, blocksize, mask, follow, storage_options))
    groups = Plan(planned.groups)
    groups.errors = [line for _, line in planned.errors]
    return groups


def _budget(max_seconds, max_memory) -> dict:
    """The time and memory a file looked inside may take, as scan_file's keywords."""
    return {"max_seconds": max_seconds, "max_memory": max_memory}


def _scan_group(
    names: Sequence[str], decode: bool, valid: bool, budget: Optional[dict] = None,
    shown: Optional[Sequence[str]] = None
) -> Tuple[pd.DataFrame, pd.DataFrame]:
    """The addresses in ``names`` and their errors, the columns built where
    they are scanned, with no Python object made for a name or place twice."""
    columns, errors = _quillmark.scan_columns([os.fsencode(name) for name in names],
                                              shown=[os.fsencode(name) for name in shown] if shown else None,
                                              decode=decode, valid=valid, **(budget or {}))
    for column, kind in TYPES.items():
        if kind == "category":
            codes, categories = columns[column]
            columns[column] = pd.Categorical.from_codes(codes, pd.Index(categories, dtype=object))
    return pd.DataFrame(columns, columns=COLUMNS), _error_frame(errors)


def _addresses(part: Tuple[pd.DataFrame, pd.DataFrame]) -> pd.DataFrame:
    found, failed = part
    if len(failed):
        raise ScanError(list(failed["message"]))
    return found


def _tasks(path: Paths, listing: _Listing, decode, valid, max_seconds, max_memory) -> Tuple[list, _Plan]:
    budget = _budget(max_seconds, max_memory)
    planned = _plan(path, listing)
    parts = [
        dask.delayed(_scan_group, nout=2, pure=True)(group, decode, valid, budget, shown)
        for group, shown in zip(planned.groups, planned.shown)
    ]
    return parts, planned


def _frame_of(parts: list, types: dict) -> dd.DataFrame:
    if not parts:
        return dd.from_pandas(_meta(types), npartitions=1)
    return dd.from_delayed(parts, meta=_meta(types))


def scan_with_errors(
    path: Paths,
    decode: bool = False,
    valid: bool = False,
    files_per_task: int = FILES_PER_TASK,
    blocksize: Union[int, str, None] = BLOCKSIZE,
    *,
    mask: str = "*.*",
    follow: bool = False,
    max_seconds: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
    storage_options: Optional[dict] = None,
) -> Tuple[dd.DataFrame, dd.DataFrame]:
    """``scan``'s addresses, and from the same tasks what could not be read:
    a frame with columns file (written as ``scan`` writes it), message
    ("PATH: reason" or "PATH!PLACE: reason", the line quillmark-scan prints,
    its name written the same way) and damaged (False for a place only
    skipped: a limit, an encrypted member). It has one row for each folder
    that could not be listed, file that could not be read, and place inside
    a file skipped or damaged, in the order quillmark-scan prints them on
    standard error: the folders that could not be listed first (it tells of
    them before it scans), then each file's errors in list order. Compute
    both together to scan once. A file whose decoder runs past
    ``max_seconds`` or ``max_memory`` (``--max-seconds``, ``--max-memory``)
    or crashes is scanned as it is, with a damaged row "not looked inside".
    The other arguments are ``scan``'s."""
    listing = _Listing(files_per_task, blocksize, mask, follow, storage_options)
    parts, planned = _tasks(path, listing, decode, valid, max_seconds, max_memory)
    unlisted = [(_writable(path), _writable(line), True) for path, line in planned.errors]
    found = _frame_of([p[0] for p in parts], TYPES)
    failed = _frame_of(([dask.delayed(_error_frame)(unlisted)] if unlisted else []) + [p[1] for p in parts],
                       ERROR_TYPES)
    return found, failed


def scan(
    path: Paths,
    decode: bool = False,
    valid: bool = False,
    files_per_task: int = FILES_PER_TASK,
    blocksize: Union[int, str, None] = BLOCKSIZE,
    *,
    mask: str = "*.*",
    follow: bool = False,
    max_seconds: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
    storage_options: Optional[dict] = None,
) -> dd.DataFrame:
    """The addresses in ``path`` as a dask dataframe, one row per address:
    what ``quillmark-scan -r --json`` run here gives. ``path`` is a str,
    bytes or path object, a glob, or a list of them: files, and folders
    walked as ``-r`` walks them, through ``mask`` (``--mask``), following
    links to folders with ``follow`` (``-L``), as ``quillmark.walk`` lists
    them. ``decode`` and ``valid`` are ``-z`` and ``--valid``;
    ``max_seconds`` and ``max_memory`` bound each file looked inside (see
    ``scan_with_errors``). A task scans at most ``files_per_task`` files
    and ``blocksize`` bytes of them (an int, or a str such as "64MiB"; None
    for no bound; a larger file is a task of its own). Only local paths are
    read: ``storage_options`` or a path such as "s3://..." raises
    NotImplementedError.

    The columns: file, the file's name as a str any writer takes
    (``to_csv``, ``to_parquet``): bytes of it that are not UTF-8 are
    written as backslash escapes, \\xNN (Python's "backslashreplace"), where
    quillmark-scan --json writes \\udcNN, which a JSON reader turns into
    lone surrogates no UTF-8 writer takes; place, the member, stream or page
    inside the file ("" for its own bytes), written the same way; offset, in
    bytes, in that place; address; and file_bytes, the name's bytes as they
    are, to open the file by. file, place and file_bytes are categorical:
    each name or place is made once and its rows hold its code.

    Nothing is dropped silently: a folder that could not be listed raises
    ScanError at once, and computing a partition whose files had errors (a
    file that could not be read, a place inside one skipped or damaged)
    raises ScanError with their lines. ``scan_with_errors`` gives them as
    rows instead. A glob that matches nothing raises FileNotFoundError."""
    listing = _Listing(files_per_task, blocksize, mask, follow, storage_options)
    parts, planned = _tasks(path, listing, decode, valid, max_seconds, max_memory)
    if planned.errors:
        raise ScanError([_writable(line) for _, line in planned.errors])
    return _frame_of([dask.delayed(_addresses, pure=True)(part) for part in parts], TYPES)


def _write_part(
    index: int, names: Sequence[str], out: str, form: str, decode: bool, valid: bool, budget: Optional[dict] = None,
    shown: Optional[Sequence[str]] = None
) -> dict:
    """Scans a task's files into its own part, replaced whole by the safe
    writer: a task run again after its worker died leaves one part, not two.
    JSON lines are quillmark-scan's own, written by its line format."""
    target = os.fsencode(os.path.join(out, _part_name(index, form)))
    labels = shown or names
    if form == "csv":
        found, failed = _scan_group(names, decode, valid, budget, shown)
        _quillmark.write_file(target, found[COLUMNS[:4]].to_csv(index=False).encode("utf-8"))
        addresses = len(found)
        errors = [dict(zip(ERROR_COLUMNS, (r[0], r[1], bool(r[2])))) for r in failed.itertuples(index=False)]
    else:
        files = _quillmark.scan_files_as_json([os.fsencode(n) for n in names], target,
                                              shown=[os.fsencode(n) for n in shown] if shown else None,
                                              decode=decode, valid=valid, **(budget or {}))
        addresses = sum(count for _, _, count in files)
        errors = []
        for name, (error, notices, _) in zip(labels, files):
            if error:
                errors.append({"file": name, "message": f"{name}: {error}", "damaged": True})
            errors.extend({"file": name, "message": line, "damaged": damaged} for line, damaged in notices)
    return {"files": len(names), "addresses": addresses, "errors": errors}


def _part_name(index: int, form: str) -> str:
    return f"part-{index:05d}.{form}"


def _write(path: str, text: str) -> None:
    _quillmark.write_file(os.fsencode(path), text.encode("utf-8", "surrogateescape"))


# Names what the runs wrote in an --out folder: only these are ever removed.
MARKER = ".quillmark-run"
STAGING_PREFIX = ".quillmark-run-"


class _Refused(Exception):
    """An --out folder this run may not write to; the message says why."""


class _RunFolder:
    """The --out folder: empty, or written by earlier runs, as its marker
    lists them. A run is written into a hidden folder of its own and put in
    place only whole, so that the folder holds one run's files at any time
    and a summary only beside all of them; a run that fails leaves the one
    before as it was."""

    def __init__(self, shown: str):
        self.shown = shown  # as given, for messages
        self.folder = os.path.abspath(shown)  # as the workers find it
        self.staging: Optional[str] = None
        try:
            entries = os.listdir(self.folder)
        except FileNotFoundError:
            entries = []
        except OSError as error:
            raise _Refused(f"{shown}: {error.strerror}") from None
        if entries and MARKER not in entries:
            raise _Refused(f"{shown}: not empty, and not written by an earlier run (no {MARKER} in it): "
                           "name a new or empty folder")
        self.ours = self._read_marker() if entries else []

    def _read_marker(self) -> List[str]:
        marker = os.path.join(self.shown, MARKER)
        try:
            with open(os.path.join(self.folder, MARKER), encoding="utf-8", errors="surrogateescape") as stream:
                ours = json.load(stream)["ours"]
        except OSError as error:
            raise _Refused(f"{marker}: {error.strerror}") from None
        except (ValueError, KeyError, TypeError):
            ours = None
        if not isinstance(ours, list) or not all(isinstance(n, str) and n and os.sep not in n for n in ours):
            raise _Refused(f"{marker}: not a list of what earlier runs wrote")
        return ours

    def _mark(self, ours: Iterable[str]) -> None:
        self.ours = sorted(set(ours))
        _write(os.path.join(self.folder, MARKER), json.dumps({"ours": self.ours}, ensure_ascii=False) + "\n")

    def check(self, names: Sequence[str]) -> None:
        """Refuses to put ``names`` where something not ours lies, or to remove a folder that stands for a file of ours."""
        for name in names:
            if name not in self.ours and os.path.lexists(os.path.join(self.folder, name)):
                raise _Refused(f"{os.path.join(self.shown, name)}: not written by an earlier run: "
                               "move it away or name another folder")
        for name in self.ours:
            path = os.path.join(self.folder, name)
            if not name.startswith(STAGING_PREFIX) and os.path.isdir(path) and not os.path.islink(path):
                raise _Refused(f"{os.path.join(self.shown, name)}: a folder where an earlier run wrote a file: "
                               "move it away")

    def begin(self) -> str:
        """A new hidden folder for this run, listed as ours before it is made."""
        try:
            os.makedirs(self.folder, exist_ok=True)
            self.staging = STAGING_PREFIX + secrets.token_hex(6)
            self._mark(self.ours + [self.staging])
            os.mkdir(os.path.join(self.folder, self.staging))
        except OSError as error:
            raise _Refused(f"{self.shown}: {error.strerror or error}") from None
        return os.path.join(self.folder, self.staging)

    def _remove(self, name: str) -> None:
        path = os.path.join(self.folder, name)
        if name.startswith(STAGING_PREFIX) and os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            try:
                os.remove(path)
            except FileNotFoundError:
                pass

    def commit(self, names: Sequence[str]) -> None:
        """Replaces the earlier run with this one, ``names`` in that order, the summary last."""
        assert self.staging is not None
        self.check(names)
        earlier = [name for name in self.ours if name != self.staging]
        # Listed before they move: a run cut short here leaves nothing the next one would take for a stranger's.
        self._mark(earlier + list(names) + [self.staging])
        for name in sorted(earlier, key=lambda name: name != "summary.json"):
            self._remove(name)
        for name in names:
            os.replace(os.path.join(self.folder, self.staging, name), os.path.join(self.folder, name))
        self._mark(list(names) + self._drop_staging())

    def abandon(self) -> None:
        """Removes this run's own folder, and what it holds (parts, a part cut short, the safe writer's temporary files)."""
        if self.staging is not None:
            staging = self.staging
            self._mark([name for name in self.ours if name != staging] + self._drop_staging())

    def _drop_staging(self) -> List[str]:
        """Removes this run's own folder; what could not be removed, to stay listed."""
        assert self.staging is not None
        staging, self.staging = self.staging, None
        self._remove(staging)
        return [staging] if os.path.lexists(os.path.join(self.folder, staging)) else []


def main(arguments: Optional[Sequence[str]] = None) -> int:
    """``python3 -m quillmark.dask``: scans the paths given on a Dask cluster
    (``--scheduler``, else a local one) and writes one part per task,
    ``errors.jsonl`` and ``summary.json`` into the ``--out`` folder, which
    must be new, empty, or written by an earlier run, whose files alone it
    replaces, once this run is whole. Returns the exit status, as
    quillmark-scan's: 0 with addresses, 1 without, 2 after an error (a folder
    or file that could not be read, a damaged place, an --out folder that
    can't be used, a run that failed)."""
    parser = argparse.ArgumentParser(
        prog="python3 -m quillmark.dask",
        description="Finds e-mail addresses in files on a Dask cluster: one part per task in --out, "
        "errors.jsonl and summary.json beside them.",
    )
    parser.add_argument("paths", nargs="+", help="files, folders (walked as -r walks) or globs")
    parser.add_argument("--out", required=True,
                        help="the folder the parts and the summary go to: new, empty, or an earlier run's")
    parser.add_argument("--scheduler", help="the scheduler's address, tcp://HOST:8786; else a local cluster")
    parser.add_argument("--workers", type=int, default=None, help="processes of the local cluster")
    parser.add_argument("--format", choices=("jsonl", "csv"), default="jsonl")
    parser.add_argument("-z", "--decode", action="store_true", help="look inside compressed files and documents")
    parser.add_argument("--valid", action="store_true", help="only plausible addresses")
    parser.add_argument("--max-seconds", help="the time a file looked inside may take (default 60; 0: no limit)")
    parser.add_argument("--max-memory", help="the memory its decoder may hold (default 1G; 0: no limit)")
    parser.add_argument("--files-per-task", type=int, default=FILES_PER_TASK)
    parser.add_argument("--blocksize", "--bytes-per-task", default=BLOCKSIZE,
                        help='the bytes of files a task scans at most (default "64MiB")')
    options = parser.parse_args(arguments)

    def fail(message: str) -> int:
        sys.stdout.flush()
        print(f"{parser.prog}: {message}", file=sys.stderr)
        return 2

    from distributed import Client, LocalCluster, progress

    try:
        run = _RunFolder(options.out)
    except _Refused as refused:
        return fail(str(refused))
    budget = _budget(options.max_seconds, options.max_memory)
    try:
        if options.scheduler:
            client = Client(options.scheduler)
        else:
            client = Client(LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True))
        with client:
            planned = _plan(options.paths, _Listing(options.files_per_task, options.blocksize))
            names = [_part_name(i, options.format) for i in range(len(planned.groups))] + ["errors.jsonl", "summary.json"]
            run.check(names)
            out = run.begin()
            tasks = [
                dask.delayed(_write_part, pure=True)(
                    i, group, out, options.format, options.decode, options.valid, budget, shown)
                for i, (group, shown) in enumerate(zip(planned.groups, planned.shown))
            ]
            futures = client.compute(tasks)
            if sys.stdout.isatty():
                progress(futures)
            results = client.gather(futures)
        # quillmark-scan tells of the folders it could not list before it scans.
        errors = [{"file": path, "message": line, "damaged": True} for path, line in planned.errors]
        errors.extend(error for result in results for error in result["errors"])
        summary = {
            "files": sum(r["files"] for r in results),
            "errors": len(errors),
            "addresses": sum(r["addresses"] for r in results),
            "parts": len(results),
        }
        _write(os.path.join(out, "errors.jsonl"), "".join(json.dumps(e, ensure_ascii=False) + "\n" for e in errors))
        _write(os.path.join(out, "summary.json"), json.dumps(summary) + "\n")
        run.commit(names)
    except _Refused as refused:
        run.abandon()
        return fail(str(refused))
    except (Exception, asyncio.CancelledError) as error:
        begun = run.staging is not None
        run.abandon()
        reason = f"{error.filename}: {error.strerror}" if isinstance(error, OSError) and error.strerror else \
            f"{type(error).__name__}: {error}"
        if not begun:
            return fail(reason)
        return fail(f"the run failed ({reason}); {options.out} holds " +
                    ("the run before it, as it was" if "summary.json" in run.ours else "no run"))
    except BaseException:
        run.abandon()
        raise
    print(json.dumps({"summary": summary}))
    if any(e["damaged"] for e in errors):
        return 2
    return 0 if summary["addresses"] > 0 else 1


if __name__ == "__main__":
    # Run as the package's module, so that tasks name its functions by reference.
    from quillmark.dask import main as package_main

    sys.exit(package_main())
