"""The cluster scan on a real Dask cluster on this machine: a scheduler and
two workers on 127.0.0.1, against quillmark-scan -r --json on the same tree;
relative paths, which the workers would read elsewhere; runs into the same
--out folder; then a worker killed in the middle of a run."""

import collections
import glob
import gzip
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import error_lines, frame_records, json_records, make_folders, run_scan

distributed = pytest.importorskip("distributed")


def make_tree(root, files=2000):
    """`files` files over 20 folders and their sub-folders, some compressed."""
    for index in range(files):
        folder = os.path.join(root, f"d{index % 20}", "deeper" if index % 3 == 0 else "")
        os.makedirs(folder, exist_ok=True)
        text = "".join(f"user{index}.{k}@example{k % 7}.org, " for k in range(index % 5)) + "no address\n"
        if index % 50 == 0:
            with open(os.path.join(folder, f"f{index}.txt.gz"), "wb") as stream:
                stream.write(gzip.compress(text.encode(), mtime=0))
        else:
            with open(os.path.join(folder, f"f{index}.txt"), "w") as stream:
                stream.write(text)


def parts_of(out):
    """The records of every part the run wrote, as (file, place, offset, address)."""
    records = []
    for part in sorted(glob.glob(os.path.join(out, "part-*.jsonl"))):
        with open(part, encoding="utf-8") as stream:
            records.extend(
                (r["file"], r.get("member", ""), r["offset"], r["address"]) for r in map(json.loads, stream)
            )
    return records


@pytest.fixture
def cluster(tmp_path, package_environment):
    """A scheduler and two workers without nannies, each process stopped by its id at the end."""
    processes = []
    log = open(tmp_path / "cluster.log", "wb")

    def start(*command):
        processes.append(subprocess.Popen(command, env=package_environment, stdout=log, stderr=log))
        return processes[-1]

    scheduler_file = tmp_path / "scheduler.json"
    try:
        start("dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", str(scheduler_file))
        # The scheduler creates its file before it writes it: read it once whole.
        deadline = time.monotonic() + 60
        address = None
        while address is None and time.monotonic() < deadline:
            try:
                address = json.loads(scheduler_file.read_text())["address"]
            except (FileNotFoundError, json.JSONDecodeError, KeyError):
                time.sleep(0.1)
        assert address is not None, "the scheduler wrote no address in 60 s"
        workers = [
            start("dask-worker", address, "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "1",
                  "--no-nanny", "--no-dashboard")
            for _ in range(2)
        ]
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        yield address, workers, package_environment
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
            process.wait(timeout=30)
        log.close()


def run_cluster_scan(address, environment, *arguments):
    return subprocess.Popen([sys.executable, "-m", "quillmark.dask", "--scheduler", address, *arguments],
                            env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def test_the_cluster_finds_what_the_command_line_finds(tmp_path, cluster):
    address, _, environment = cluster
    tree = str(tmp_path / "tree")
    make_tree(tree)
    missing = str(tmp_path / "missing.txt")
    cut = tmp_path / "cut.txt.gz"
    whole = gzip.compress(b"".join(b"kim%d@example.com " % i for i in range(5000)), mtime=0)
    cut.write_bytes(whole[: len(whole) // 2])
    status, output, messages = run_scan("-r", "-z", "--json", tree, missing, str(cut))
    want = collections.Counter(json_records(output))
    assert status == 2 and sum(want.values()) > 3000

    out = str(tmp_path / "out")
    run = run_cluster_scan(address, environment, tree, missing, str(cut), "-z", "--out", out,
                           "--files-per-task", "50")
    stdout, stderr = run.communicate(timeout=300)
    assert run.returncode == 2, stderr
    assert collections.Counter(parts_of(out)) == want
    summary = json.loads(open(os.path.join(out, "summary.json")).read())
    assert summary == {"files": 2002, "errors": 2, "addresses": sum(want.values()),
                       "parts": len(glob.glob(os.path.join(out, "part-*.jsonl")))}
    assert summary["parts"] >= 2000 // 50
    # Of the hidden files only the list of what the run wrote stays.
    assert glob.glob(os.path.join(out, ".*")) == [os.path.join(out, ".quillmark-run")]
    # The errors are the lines quillmark-scan prints for them.
    errors = [json.loads(line) for line in open(os.path.join(out, "errors.jsonl"))]
    assert sorted(e["message"] for e in errors) == sorted(
        line.removeprefix("quillmark-scan: ") for line in messages.decode().splitlines())
    assert [(e["file"], e["damaged"]) for e in errors] == [(missing, True), (str(cut), True)]

    # The same as CSV parts.
    out_csv = str(tmp_path / "out-csv")
    run = run_cluster_scan(address, environment, tree, missing, str(cut), "-z", "--out", out_csv, "--format", "csv")
    assert run.communicate(timeout=300) and run.returncode == 2
    import pandas

    rows = pandas.concat(pandas.read_csv(p, keep_default_na=False) for p in glob.glob(os.path.join(out_csv, "part-*.csv")))
    assert collections.Counter(map(tuple, rows.itertuples(index=False))) == want

    # The same through the API, on the current client.
    import quillmark.dask

    with distributed.Client(address):
        found, failed = quillmark.dask.scan_with_errors([tree, missing, str(cut)], decode=True, files_per_task=50)
        found, failed = distributed.client.default_client().compute([found, failed], sync=True)
    assert collections.Counter(frame_records(found)) == want
    assert list(failed["file"]) == [missing, str(cut)]


def test_relative_paths_name_what_the_client_sees(tmp_path, cluster, monkeypatch):
    address, _, environment = cluster
    make_folders(tmp_path)
    # The workers stand in the folder the tests started in.
    monkeypatch.chdir(tmp_path)
    paths = ["data/sub", "link", "missing.txt"]
    status, output, messages = run_scan("-r", "--json", *paths, cwd=tmp_path)
    assert status == 2 and len(json_records(output)) == 6

    import quillmark.dask

    with distributed.Client(address):
        found, failed = dask_compute(*quillmark.dask.scan_with_errors(paths, files_per_task=2))
        # What the frame can't hold is raised, on the client, as it was raised on the worker.
        with pytest.raises(quillmark.dask.ScanError) as raised:
            quillmark.dask.scan(paths, files_per_task=2).compute()
    assert frame_records(found) == json_records(output)
    assert list(failed["message"]) == raised.value.errors == error_lines(messages)

    run = subprocess.run([sys.executable, "-m", "quillmark.dask", "--scheduler", address, *paths, "--out", "out",
                          "--files-per-task", "2"], cwd=tmp_path, env=environment, capture_output=True, timeout=300)
    assert run.returncode == status, run.stderr
    assert parts_of(tmp_path / "out") == json_records(output)
    errors = [json.loads(line) for line in open(tmp_path / "out" / "errors.jsonl")]
    assert errors == [{"file": "missing.txt", "message": error_lines(messages)[0], "damaged": True}]


def dask_compute(*collections):
    import dask

    return dask.compute(*collections)


def folder_state(root):
    """Every entry under ``root`` with the bytes of the files."""
    state = {}
    for folder, names, files in os.walk(root):
        state.update((os.path.relpath(os.path.join(folder, n), root), None) for n in names)
        state.update((os.path.relpath(os.path.join(folder, n), root), open(os.path.join(folder, n), "rb").read())
                     for n in files)
    return state


def test_a_run_replaces_an_earlier_run_whole_and_nothing_else(tmp_path, cluster):
    address, _, environment = cluster
    tree = str(tmp_path / "tree")
    make_tree(tree, files=200)
    _, output, _ = run_scan("-r", "--json", tree)
    out = tmp_path / "out"

    def run(*arguments):
        done = subprocess.run([sys.executable, "-m", "quillmark.dask", "--scheduler", address, tree, "--out", str(out),
                               *arguments], env=environment, capture_output=True, timeout=300)
        return done.returncode, done.stderr.decode()

    assert run("--files-per-task", "20")[0] == 0
    assert len(glob.glob(str(out / "part-*"))) == 10
    # What the user put beside the runs stays.
    (out / "notes.txt").write_text("mine\n")
    (out / "part-x").mkdir()
    (out / "part-x" / "kept.csv").write_text("kept\n")
    assert run("--files-per-task", "50", "--format", "csv")[0] == 0
    parts = sorted(os.path.basename(p) for p in glob.glob(str(out / "part-*.*")))
    assert parts == [f"part-{i:05d}.csv" for i in range(4)]
    written = parts + ["errors.jsonl", "summary.json"]
    assert json.loads((out / ".quillmark-run").read_text()) == {"ours": sorted(written)}
    assert sorted(os.listdir(out)) == sorted(written + [".quillmark-run", "notes.txt", "part-x"])
    assert (out / "part-x" / "kept.csv").read_text() == "kept\n"

    # A run that fails (every task refuses the limit) leaves the one before as it was.
    before = folder_state(out)
    status, stderr = run("--max-memory=lots")
    assert status == 2 and "Traceback" not in stderr
    assert stderr.splitlines()[-1] == (f"python3 -m quillmark.dask: the run failed (ValueError: invalid memory size: "
                                       f"'lots'); {out} holds the run before it, as it was")
    assert folder_state(out) == before

    # A name the run would write, not written by a run: refused before anything is written.
    (out / "part-00003.jsonl").write_text("mine\n")
    before = folder_state(out)
    status, stderr = run("--files-per-task", "20")
    assert status == 2
    assert stderr.splitlines()[-1] == (f"python3 -m quillmark.dask: {out}/part-00003.jsonl: not written by an "
                                       "earlier run: move it away or name another folder")
    assert folder_state(out) == before
    (out / "part-00003.jsonl").unlink()
    assert run("--files-per-task", "20")[0] == 0
    assert collections.Counter(parts_of(out)) == collections.Counter(json_records(output))


def test_a_worker_killed_in_the_middle_of_a_run_leaves_every_file_once(tmp_path, cluster):
    address, workers, environment = cluster
    tree = str(tmp_path / "tree")
    make_tree(tree)
    _, output, _ = run_scan("-r", "--json", tree)
    want = collections.Counter(json_records(output))

    out = str(tmp_path / "out")
    run = run_cluster_scan(address, environment, tree, "--out", out, "--files-per-task", "10")
    written = []
    deadline = time.monotonic() + 120
    while len(written) < 3 and time.monotonic() < deadline:
        # The parts wait in the run's own folder until the run is whole.
        written = glob.glob(os.path.join(out, ".quillmark-run-*", "part-*.jsonl"))
        time.sleep(0.005)
    os.kill(workers[0].pid, signal.SIGKILL)
    assert len(written) < 200, "the run ended before the worker was killed"
    stdout, stderr = run.communicate(timeout=300)
    assert run.returncode == 0, stderr
    assert workers[0].wait(timeout=30) == -signal.SIGKILL
    assert len(glob.glob(os.path.join(out, "part-*.jsonl"))) == 200
    assert glob.glob(os.path.join(out, ".*")) == [os.path.join(out, ".quillmark-run")]
    assert collections.Counter(parts_of(out)) == want
    assert json.loads(stdout)["summary"]["addresses"] == sum(want.values())
