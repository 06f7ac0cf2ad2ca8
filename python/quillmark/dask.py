"""Scanning files on a Dask cluster.

``scan(paths)`` gives a ``dask.dataframe`` of the addresses in the files
named, the folders (walked as ``quillmark-scan -r`` walks them) and the globs,
computed on whatever client is current. ``python3 -m quillmark.dask PATH...
--out DIR`` writes one part per task and a summary, on a scheduler
(``--scheduler tcp://HOST:8786``) or a local cluster of processes.
"""

from __future__ import annotations

import argparse
import array
import glob
import json
import os
import sys
from typing import Iterable, List, Optional, Sequence, Tuple, Union

import dask
import dask.dataframe as dd
import pandas as pd

from . import _quillmark
from . import _limit_arguments

__all__ = ["scan", "scan_with_errors", "plan", "main"]

COLUMNS = ["file", "place", "offset", "address"]
ERROR_COLUMNS = ["file", "message", "damaged"]

FILES_PER_TASK = 2000
BYTES_PER_TASK = 64 << 20
LISTING_TASKS = 16


def _listing(folders: Sequence[str], recursive: bool) -> Tuple[bytes, bytes]:
    """The files quillmark-scan goes through in ``folders``, with their sizes:
    the names joined by NUL bytes and the sizes as 64-bit numbers, two
    objects that cross from a worker at once where a list of pairs would
    cross item by item."""
    arguments = [b"-r"] if recursive else []
    names, sizes, _ = _quillmark.walk(arguments + [b"--"] + [os.fsencode(folder) for folder in folders])
    return names, sizes


def _pairs(listing: Tuple[bytes, bytes]) -> Iterable[Tuple[str, int]]:
    names, sizes = listing
    if not names:
        return []
    return zip(map(os.fsdecode, names.split(b"\0")), array.array("q", sizes))


def _subfolders(folder: str) -> List[str]:
    """The real folders in ``folder``, in the order quillmark-scan lists them."""
    try:
        with os.scandir(folder) as entries:
            return [entry.path for entry in entries if entry.is_dir(follow_symlinks=False)]
    except OSError:
        return []


def _expand(paths: Iterable) -> List[str]:
    """Paths with the globs among them expanded; a path that exists is itself."""
    expanded = []
    for path in paths:
        path = os.fsdecode(path)
        if not os.path.lexists(path) and glob.has_magic(path):
            expanded.extend(sorted(glob.glob(path, recursive=True)))
        else:
            expanded.append(path)
    return expanded


def plan(paths: Iterable, files_per_task: int = FILES_PER_TASK, bytes_per_task: int = BYTES_PER_TASK) -> List[List[str]]:
    """The files to scan, grouped into tasks of at most ``files_per_task``
    files and ``bytes_per_task`` bytes (a larger file is a task of its own).
    A folder's sub-folders are listed in parallel on the current scheduler."""
    if files_per_task < 1 or bytes_per_task < 1:
        raise ValueError("files_per_task and bytes_per_task must be at least 1")
    listings = []
    for path in _expand(paths):
        if os.path.isdir(path) and not os.path.islink(path):
            listings.append(dask.delayed(_listing)([path], False))
            subfolders = _subfolders(path)
            # A few listing tasks, each walking a share of the sub-folders.
            shares = min(len(subfolders), LISTING_TASKS)
            listings.extend(dask.delayed(_listing)(subfolders[i::shares], True) for i in range(shares))
        else:
            size = os.stat(path).st_size if os.path.isfile(path) else 0
            listings.append((os.fsencode(path), array.array("q", [size]).tobytes()))
    groups: List[List[str]] = []
    size = 0
    for listing in dask.compute(*listings):
        for name, length in _pairs(listing):
            if not groups or len(groups[-1]) >= files_per_task or (groups[-1] and size + length > bytes_per_task):
                groups.append([])
                size = 0
            groups[-1].append(name)
            size += length
    return groups


def _arguments(decode: bool, valid: bool, budget: Sequence[str] = ()) -> List[str]:
    return (["-z"] if decode else []) + (["--valid"] if valid else []) + list(budget)


def _budget(max_seconds, max_memory) -> List[str]:
    """The options of the time and memory a file looked inside may take."""
    return _limit_arguments(None, None, None, max_seconds, max_memory)


def _scan_group(
    names: Sequence[str], decode: bool, valid: bool, budget: Sequence[str] = ()
) -> Tuple[pd.DataFrame, pd.DataFrame]:
    columns: dict = {column: [] for column in COLUMNS}
    errors: List[tuple] = []
    arguments = _arguments(decode, valid, budget)
    for name in names:
        try:
            found, notices = _quillmark.scan_file(os.fsencode(name), arguments)
        except OSError as error:
            errors.append((name, f"{name}: {error.strerror or error}", True))
            continue
        columns["file"].extend([name] * len(found))
        for place, offset, address in found:
            columns["place"].append(place)
            columns["offset"].append(offset)
            columns["address"].append(address)
        errors.extend((name, f"{name}{'!' + place if place else ''}: {reason}", damaged)
                      for place, reason, damaged in notices)
    found = pd.DataFrame(columns).astype({"offset": "int64"})
    failed = pd.DataFrame(errors, columns=ERROR_COLUMNS).astype({"damaged": "bool"})
    return found, failed


def _meta(columns: List[str], types: dict) -> pd.DataFrame:
    return pd.DataFrame({c: pd.Series(dtype=types.get(c, "object")) for c in columns})


def scan_with_errors(
    paths: Iterable,
    decode: bool = False,
    valid: bool = False,
    files_per_task: int = FILES_PER_TASK,
    bytes_per_task: int = BYTES_PER_TASK,
    *,
    max_seconds: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
) -> Tuple[dd.DataFrame, dd.DataFrame]:
    """``scan``'s addresses, and the files that could not be read and the
    places skipped or damaged inside them (columns file, place, reason,
    damaged: the lines quillmark-scan prints for them), from the same tasks:
    compute both together to scan once. A file whose decoder runs past
    ``max_seconds`` or ``max_memory`` (``--max-seconds``, ``--max-memory``)
    or crashes is scanned as it is, with a damaged row "not looked inside"."""
    budget = _budget(max_seconds, max_memory)
    parts = [
        dask.delayed(_scan_group, nout=2, pure=True)(group, decode, valid, budget)
        for group in plan(paths, files_per_task, bytes_per_task)
    ]
    found = dd.from_delayed([p[0] for p in parts], meta=_meta(COLUMNS, {"offset": "int64"}), verify_meta=False)
    failed = dd.from_delayed([p[1] for p in parts], meta=_meta(ERROR_COLUMNS, {"damaged": "bool"}), verify_meta=False)
    return found, failed


def scan(
    paths: Iterable,
    decode: bool = False,
    valid: bool = False,
    files_per_task: int = FILES_PER_TASK,
    bytes_per_task: int = BYTES_PER_TASK,
    *,
    max_seconds: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
) -> dd.DataFrame:
    """The addresses in ``paths`` (files, folders walked as ``-r`` walks,
    globs) as a dask dataframe with columns file, place, offset, address:
    what ``quillmark-scan -r --json`` gives, one row per address. ``decode``
    and ``valid`` are ``-z`` and ``--valid``; ``max_seconds`` and
    ``max_memory`` bound each file looked inside (see ``scan_with_errors``)."""
    return scan_with_errors(
        paths, decode, valid, files_per_task, bytes_per_task, max_seconds=max_seconds, max_memory=max_memory
    )[0]


def _write_part(
    index: int, names: Sequence[str], out: str, form: str, decode: bool, valid: bool, budget: Sequence[str] = ()
) -> dict:
    """Scans a task's files into its own part, replaced whole by the safe
    writer: a task run again after its worker died leaves one part, not two.
    JSON lines are quillmark-scan's own, written by its line format."""
    target = os.fsencode(os.path.join(out, f"part-{index:05d}.{form}"))
    if form == "csv":
        found, failed = _scan_group(names, decode, valid, budget)
        _quillmark.write_file(target, found.to_csv(index=False).encode("utf-8", "surrogateescape"))
        addresses = len(found)
        errors = [dict(zip(ERROR_COLUMNS, (r[0], r[1], bool(r[2])))) for r in failed.itertuples(index=False)]
    else:
        files = _quillmark.scan_files_as_json([os.fsencode(n) for n in names], _arguments(decode, valid, budget), target)
        addresses = sum(count for _, _, count in files)
        errors = []
        for name, (error, notices, _) in zip(names, files):
            if error:
                errors.append({"file": name, "message": f"{name}: {error}", "damaged": True})
            errors.extend({"file": name, "message": line, "damaged": damaged} for line, damaged in notices)
    return {"files": len(names), "addresses": addresses, "errors": errors}


def _write(path: str, text: str) -> None:
    _quillmark.write_file(os.fsencode(path), text.encode("utf-8", "surrogateescape"))


def main(arguments: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m quillmark.dask",
        description="Finds e-mail addresses in files on a Dask cluster: one part per task in --out, "
        "errors.jsonl and summary.json beside them.",
    )
    parser.add_argument("paths", nargs="+", help="files, folders (walked as -r walks) or globs")
    parser.add_argument("--out", required=True, help="the folder the parts and the summary go to")
    parser.add_argument("--scheduler", help="the scheduler's address, tcp://HOST:8786; else a local cluster")
    parser.add_argument("--workers", type=int, default=None, help="processes of the local cluster")
    parser.add_argument("--format", choices=("jsonl", "csv"), default="jsonl")
    parser.add_argument("-z", "--decode", action="store_true", help="look inside compressed files and documents")
    parser.add_argument("--valid", action="store_true", help="only plausible addresses")
    parser.add_argument("--max-seconds", help="the time a file looked inside may take (default 60; 0: no limit)")
    parser.add_argument("--max-memory", help="the memory its decoder may hold (default 1G; 0: no limit)")
    parser.add_argument("--files-per-task", type=int, default=FILES_PER_TASK)
    parser.add_argument("--bytes-per-task", type=int, default=BYTES_PER_TASK)
    options = parser.parse_args(arguments)

    from distributed import Client, LocalCluster, progress

    os.makedirs(options.out, exist_ok=True)
    # What an earlier run left, whole or cut short: its parts, the safe
    # writer's temporary files, its errors and its summary.
    folder = glob.escape(options.out)
    for pattern in ("part-*", ".part-*.tmp", ".errors.jsonl.*.tmp", ".summary.json.*.tmp", "errors.jsonl", "summary.json"):
        for stale in glob.glob(os.path.join(folder, pattern)):
            os.remove(stale)
    if options.scheduler:
        client = Client(options.scheduler)
    else:
        client = Client(LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True))
    with client:
        groups = plan(options.paths, options.files_per_task, options.bytes_per_task)
        out = os.path.abspath(options.out)
        tasks = [
            dask.delayed(_write_part, pure=True)(
                i, group, out, options.format, options.decode, options.valid,
                _budget(options.max_seconds, options.max_memory))
            for i, group in enumerate(groups)
        ]
        futures = client.compute(tasks)
        if sys.stdout.isatty():
            progress(futures)
        results = client.gather(futures)

    errors = [error for result in results for error in result["errors"]]
    summary = {
        "files": sum(r["files"] for r in results),
        "errors": len(errors),
        "addresses": sum(r["addresses"] for r in results),
        "parts": len(results),
    }
    _write(os.path.join(options.out, "errors.jsonl"), "".join(json.dumps(e, ensure_ascii=False) + "\n" for e in errors))
    _write(os.path.join(options.out, "summary.json"), json.dumps(summary) + "\n")
    print(json.dumps({"summary": summary}))
    if any(e["damaged"] for e in errors):
        return 2
    return 0 if summary["addresses"] > 0 else 1


if __name__ == "__main__":
    # Run as the package's module, so that tasks name its functions by reference.
    from quillmark.dask import main as package_main

    sys.exit(package_main())
