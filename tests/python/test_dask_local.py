"""The cluster scan's rules with its tasks run in this process, one after
another, against quillmark-scan on the same paths: what paths name, the
order and the once of files, the frames' types, what scan does with errors,
and which --out folders a run takes. The cluster itself is test_dask.py's."""

import gzip
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

from conftest import SCAN, error_lines, frame_records, json_records, make_folders, run_scan

dask = pytest.importorskip("dask")
pytest.importorskip("distributed")

import quillmark  # noqa: E402
import quillmark.dask  # noqa: E402


@pytest.fixture
def folders(tmp_path, monkeypatch):
    """make_folders' tree, the working folder, under a scheduler that runs the tasks here."""
    make_folders(tmp_path)
    monkeypatch.chdir(tmp_path)
    with dask.config.set(scheduler="sync"):
        yield tmp_path




@pytest.mark.parametrize("form", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "PathLike"])
def test_one_path_is_a_path_not_a_sequence(folders, form):
    assert quillmark.walk(form("ab")) == (["ab"], [])
    assert quillmark.walk(form("data")) == quillmark.walk(["data"])
    assert quillmark.dask.plan(form("data"), files_per_task=2) == quillmark.dask.plan(["data"], files_per_task=2)
    assert frame_records(quillmark.dask.scan(form("data")).compute()) == frame_records(quillmark.dask.scan(["data"]).compute())
    found, failed = dask.compute(*quillmark.dask.scan_with_errors(form("missing.txt")))
    assert (len(found), list(failed["message"])) == (0, ["missing.txt: No such file or directory"])


ORDER_CASES = [
    ["data"],
    # A folder named with its own sub-folder, before or after it: its files once.
    ["data", "data/sub"],
    ["data/sub", "data"],
    ["data/sub/deep", "data/sub", "data"],
    ["data", "data"],
    ["data", "./data/"],
    # A link to a folder is followed as quillmark-scan follows it, as that folder.
    ["link"],
    ["data", "link"],
    ["link/sub", "data"],
    # Files named are not folders: each is scanned each time it is named.
    ["data/sub/s.txt", "data", "data/a.txt", "data/a.txt"],
    ["data", "missing.txt", "data/b"],
]


@pytest.mark.parametrize("paths", ORDER_CASES, ids=[" ".join(case) for case in ORDER_CASES])
def test_the_files_their_order_and_their_names_are_the_command_lines(folders, paths):
    status, output, messages = run_scan("-r", "--json", *paths, cwd=folders)
    found, failed = dask.compute(*quillmark.dask.scan_with_errors(paths, files_per_task=2))
    assert frame_records(found) == json_records(output)
    assert list(failed["message"]) == error_lines(messages)
    # The plan names the files the command line walks, as the workers open them.
    planned = quillmark.dask.plan(paths, files_per_task=2)
    assert [name for group in planned for name in group] == [
        os.path.join(folders, name) for name in quillmark.walk(paths)[0]]
    assert max(map(len, planned)) <= 2 and planned.errors == []


def kinds(frame):
    return {column: str(kind) for column, kind in frame.dtypes.items()}


def test_every_partition_has_the_declared_types(folders):
    # One file a task: most find no address, and one can't be read.
    found, failed = quillmark.dask.scan_with_errors(["data", "missing.txt"], files_per_task=1)
    assert kinds(found) == {
        "file": "category", "place": "category", "offset": "int64", "address": "object", "file_bytes": "category"}
    assert dict(failed.dtypes) == {"file": object, "message": object, "damaged": bool}
    for frame in (found, failed):
        parts = dask.compute(*frame.to_delayed())
        assert len(parts) == len(quillmark.walk("data")[0]) + 1
        # The same types; a category's values are each partition's own.
        assert all(kinds(part) == kinds(frame) for part in parts)
    users = found.address.str.split("@").str[0].compute()
    assert sorted(users) == ["ann", "bob", "cy", "dan", "dee", "sue"]
    assert failed.message.str.endswith("No such file or directory").compute().tolist() == [True]


def test_a_glob_is_its_matches_and_a_glob_that_matches_nothing_raises(folders):
    _, output, _ = run_scan("-r", "--json", "data/b", "data/sub", cwd=folders)
    assert frame_records(quillmark.dask.scan("data/[bs]*").compute()) == json_records(output)
    for call in (quillmark.dask.plan, quillmark.dask.scan, quillmark.dask.scan_with_errors):
        with pytest.raises(FileNotFoundError, match=re.escape("data/*.pdf")) as raised:
            call(["data", "data/*.pdf"])
        assert raised.value.filename == "data/*.pdf"


def cut_gzip(path):
    whole = gzip.compress(b"".join(b"kim%d@example.com\n" % i for i in range(3000)), mtime=0)
    path.write_bytes(whole[: len(whole) // 2])


# the paths beside data, scan's options, quillmark-scan's
RAISE_CASES = [
    (["missing.txt"], {}, []),
    (["cut.gz"], {"decode": True}, ["-z"]),
    (["missing.txt", "data/b", "data/gone.txt"], {}, []),
]


@pytest.mark.parametrize("paths, options, arguments", RAISE_CASES, ids=[" ".join(c[0]) for c in RAISE_CASES])
def test_scan_raises_the_errors_its_frame_cannot_hold(folders, paths, options, arguments):
    cut_gzip(folders / "cut.gz")
    _, output, messages = run_scan("-r", "--json", *arguments, "data", *paths, cwd=folders)
    frame = quillmark.dask.scan(["data", *paths], **options)
    with pytest.raises(quillmark.dask.ScanError) as raised:
        frame.compute()
    # The task that met them: here the only one.
    assert raised.value.errors == error_lines(messages)
    assert str(raised.value).startswith(f"{len(error_lines(messages))} error")
    assert error_lines(messages)[0] in str(raised.value) and "scan_with_errors" in str(raised.value)
    # What raised is the errors frame's; the addresses are the same.
    found, failed = dask.compute(*quillmark.dask.scan_with_errors(["data", *paths], **options))
    assert list(failed["message"]) == raised.value.errors
    assert frame_records(found) == json_records(output)
    # Without errors nothing raises.
    _, output, _ = run_scan("-r", "--json", *arguments, "data", cwd=folders)
    assert frame_records(quillmark.dask.scan(["data"], **options).compute()) == json_records(output)


def another_user():
    """The command prefix that runs a process as a user a folder of mode 000
    stops: the superuser lists any folder, nobody does not."""
    if os.geteuid() != 0:
        return []
    for prefix in (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"], ["runuser", "-u", "nobody", "--"]):
        if shutil.which(prefix[0]) and subprocess.run([*prefix, "true"]).returncode == 0:
            return prefix
    pytest.skip("as the superuser, who lists any folder, and neither setpriv nor runuser can run a process as nobody")


LISTING_SCRIPT = """
import json, sys, dask, quillmark, quillmark.dask
dask.config.set(scheduler="sync")
tree = sys.argv[1]
found, failed = dask.compute(*quillmark.dask.scan_with_errors(tree))
try:
    quillmark.dask.scan(tree)
    raised = None
except quillmark.dask.ScanError as error:
    raised = error.errors
# Named after a file that can't be read: the folder's error still comes first.
_, after_a_file = dask.compute(*quillmark.dask.scan_with_errors(["missing.txt", tree]))
print(json.dumps({"walk": quillmark.walk(tree)[1], "found": len(found),
                  "failed": [[r.file, r.message, bool(r.damaged)] for r in failed.itertuples()],
                  "plan": quillmark.dask.plan(tree).errors, "raised": raised,
                  "order": list(after_a_file["message"])}))
"""


def test_a_folder_that_cannot_be_listed_is_an_error_everywhere(package_environment):
    prefix = another_user()
    # Apart from the test's own temporary folders, which only their owner enters.
    base = pathlib.Path(tempfile.mkdtemp())
    try:
        base.chmod(0o755)
        tree, work = base / "tree", base / "work"
        for folder, text in (("open", "ann@example.com"), ("locked", "bob@example.com")):
            (tree / folder).mkdir(parents=True)
            (tree / folder / "a.txt").write_text(text)
        (tree / "locked").chmod(0)
        work.mkdir(mode=0o777)
        work.chmod(0o777)
        environment = dict(package_environment, HOME=str(work), TMPDIR=str(work))
        as_user = {"cwd": work, "env": environment, "capture_output": True, "timeout": 300}
        locked = f"{tree}/locked"

        reference = subprocess.run([*prefix, SCAN, "-r", "--json", str(tree)], **as_user)
        assert reference.returncode == 2
        assert error_lines(reference.stderr) == [f"{locked}: Permission denied"]

        done = subprocess.run([*prefix, sys.executable, "-c", LISTING_SCRIPT, str(tree)], **as_user)
        assert done.returncode == 0, done.stderr
        seen = json.loads(done.stdout)
        lines = error_lines(reference.stderr)
        in_order = subprocess.run([*prefix, SCAN, "-r", "--json", "missing.txt", str(tree)], **as_user)
        assert error_lines(in_order.stderr) == [lines[0], "missing.txt: No such file or directory"]
        assert seen == {"walk": lines, "failed": [[locked, lines[0], True]], "found": 1, "plan": lines,
                        "raised": lines, "order": error_lines(in_order.stderr)}

        run = subprocess.run([*prefix, sys.executable, "-m", "quillmark.dask", str(tree), "--out", str(work / "out"),
                              "--workers", "1"], **as_user)
        assert run.returncode == 2, run.stderr
        summary = {"files": 1, "errors": 1, "addresses": 1, "parts": 1}
        assert json.loads(run.stdout) == {"summary": summary}
        assert json.loads((work / "out" / "summary.json").read_text()) == summary
        errors = [json.loads(line) for line in (work / "out" / "errors.jsonl").read_text().splitlines()]
        assert errors == [{"file": locked, "message": lines[0], "damaged": True}]
        assert json_records((work / "out" / "part-00000.jsonl").read_bytes()) == json_records(reference.stdout)
    finally:
        for folder, _, _ in os.walk(base):
            os.chmod(folder, 0o755)
        shutil.rmtree(base)


def snapshot(root):
    """Every entry under ``root``, with the bytes of the files."""
    entries = {}
    for folder, names, files in os.walk(root):
        for name in names:
            entries[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            entries[os.path.relpath(os.path.join(folder, name), root)] = pathlib.Path(folder, name).read_bytes()
    return entries


def foreign_parts(out):
    out.mkdir()
    (out / "part-0.parquet").write_bytes(b"PAR1")
    (out / "part-important.csv").write_text("kept\n")


# what stands at --out, what the refusal says
REFUSED_CASES = [
    ("a file", lambda out: out.write_text("a file\n"), "out: Not a directory"),
    ("the user's parts", foreign_parts, "out: not empty, and not written by an earlier run (no .quillmark-run in it)"),
    ("a folder part-x", lambda out: (out / "part-x").mkdir(parents=True), "out: not empty"),
    ("a marker of another kind", lambda out: (out.mkdir(), (out / ".quillmark-run").write_text("[]")),
     "out/.quillmark-run: not a list of what earlier runs wrote"),
]


@pytest.mark.parametrize("case, make, message", REFUSED_CASES, ids=[c[0] for c in REFUSED_CASES])
def test_an_out_folder_not_ours_is_refused_and_left_as_it_is(folders, capsys, case, make, message):
    make(folders / "out")
    before = snapshot(folders)
    assert quillmark.dask.main(["data", "--out", "out"]) == 2
    stderr = capsys.readouterr().err
    assert stderr.startswith(f"python3 -m quillmark.dask: {message}") and stderr.count("\n") == 1
    assert snapshot(folders) == before


# quillmark.dask.scan's listing keywords, quillmark-scan's options
LISTING_CASES = [
    ({"mask": "*.*"}, []),
    ({"mask": "s*"}, ["--mask=s*"]),
    ({"mask": "?.TXT"}, ["--mask=?.TXT"]),
    ({"follow": True}, ["-L"]),
    ({"follow": True, "mask": "*.txt"}, ["-L", "--mask=*.txt"]),
]


@pytest.mark.parametrize("keywords, arguments", LISTING_CASES, ids=[" ".join(c[1]) or "default" for c in LISTING_CASES])
def test_mask_and_follow_list_what_the_command_line_lists(folders, keywords, arguments):
    # A link out of the tree, followed only with -L; data/tob is a link to a folder inside it.
    (folders / "outside").mkdir()
    (folders / "outside" / "o.txt").write_text("out@example.com\n")
    os.symlink(folders / "outside", folders / "data" / "out")
    _, output, _ = run_scan("-r", "--json", *arguments, "data", cwd=folders)
    assert frame_records(quillmark.dask.scan("data", files_per_task=2, **keywords).compute()) == json_records(output)
    walked = quillmark.walk("data", **keywords)[0]
    assert [name for group in quillmark.dask.plan("data", **keywords) for name in group] == [
        os.path.join(folders, name) for name in walked]
    assert ("data/out/o.txt" in walked) == keywords.get("follow", False)


def test_blocksize_groups_files_by_their_bytes(folders):
    files = [(name, os.path.getsize(name)) for name in quillmark.walk("data")[0]]
    for blocksize in (1, 20, "20B", "32", "1KiB", None):
        limit = float("inf") if blocksize is None else dask.utils.parse_bytes(blocksize)
        groups, size = [], 0
        for name, length in files:
            if not groups or len(groups[-1]) == 3 or size + length > limit:
                groups.append([])
                size = 0
            groups[-1].append(os.path.join(folders, name))
            size += length
        assert quillmark.dask.plan("data", files_per_task=3, blocksize=blocksize) == groups, blocksize
    assert len(quillmark.dask.scan("data", blocksize=1).to_delayed()) == len(files)
    with pytest.raises(ValueError):
        quillmark.dask.plan("data", blocksize="lots")


REMOTE_CASES = [
    ("s3://bucket/mail/*.txt", None),
    (["data", "gcs://bucket/x.txt"], None),
    ("data", {"anon": True}),
]


@pytest.mark.parametrize("path, storage_options", REMOTE_CASES, ids=["s3", "gcs in a list", "storage_options"])
def test_only_local_paths_are_scanned(folders, path, storage_options):
    for call in (quillmark.dask.plan, quillmark.dask.scan, quillmark.dask.scan_with_errors):
        with pytest.raises(NotImplementedError, match="only local paths"):
            call(path, storage_options=storage_options)
    # A file URL is a local path; empty options are none.
    assert quillmark.dask.plan(f"file://{folders}/data", storage_options={}) == quillmark.dask.plan(
        f"{folders}/data")


def test_a_name_that_is_not_utf8_is_written_escaped_and_kept_as_bytes(folders):
    raw = os.fsencode(folders) + b"/data/caf\xe9 \xff.txt"
    with open(raw, "wb") as stream:
        stream.write(b"zoe@example.com\n")
    missing = os.fsdecode(os.fsencode(folders) + b"/gon\xe9.txt")
    _, output, messages = run_scan("--json", raw, os.fsencode(missing))
    found, failed = dask.compute(*quillmark.dask.scan_with_errors([raw, missing]))
    written = f"{folders}/data/caf\\xe9 \\xff.txt"
    assert list(found["file"]) == [written] and list(found["file_bytes"]) == [raw]
    # The command line's JSON holds the same bytes, as \udcNN escapes.
    assert [(os.fsencode(file), *rest) for file, *rest in json_records(output)] == [
        (raw, "", 0, "zoe@example.com")]
    assert list(failed["message"]) == [f"{folders}/gon\\xe9.txt: No such file or directory"]
    assert error_lines(messages) == [f"{missing}: No such file or directory"]
    # Both frames write as UTF-8, as CSV and as JSON.
    csv = found.to_csv(index=False)
    assert csv.splitlines()[1].startswith(f"{written},,0,zoe@example.com,")
    assert "\\xe9" in failed.to_csv(index=False)
