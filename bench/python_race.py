#!/usr/bin/python3
"""Times the Python package against quillmark-scan on the same bytes and
prints each ratio, measured in this one run; each figure is the median of
--runs runs (default 5), in seconds:
  scan       quillmark.scan(mmap of FILE)  against  quillmark-scan FILE > /dev/null
  scan_file  every record of quillmark.scan_file(FILE), and the peak memory
             of a process that does only that, against quillmark-scan --json FILE > /dev/null
  dask       quillmark.dask.scan(TREE).compute() on the threaded scheduler with
             two workers  against  quillmark-scan -j2 -r --json TREE > /dev/null
FILE and TREE are generated: text with a few addresses, and addresses only
(one every 24 bytes, each unique: the most Python objects per byte).
Usage: bench/python_race.py [--build BUILD] [--work WORK_DIR] [--runs N]
"""

import mmap
import os
import shutil
import subprocess
import sys

from python_bench import median_time, parse_options


def make_inputs(build, work):
    """The files (kind -> path) and trees (kind -> folder) the race runs on."""
    files, trees = {}, {}
    for kind, megabytes, copies in (("text", 64, 16), ("addresses", 32, 8)):
        files[kind] = os.path.join(work, f"{kind}.txt")
        if not os.path.exists(files[kind]):
            subprocess.run([os.path.join(build, "bench", "make_corpus"), kind, str(megabytes), files[kind]], check=True)
        trees[kind] = os.path.join(work, f"{kind}-tree")
        if not os.path.isdir(trees[kind]):
            os.makedirs(trees[kind])
            for i in range(copies):
                shutil.copyfile(files[kind], os.path.join(trees[kind], f"part{i:02d}.txt"))
    return files, trees


def run_quietly(command):
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False)


def peak_memory_of(code, build):
    """The peak resident memory, in MB, of a new interpreter that runs `code`:
    its VmHWM, since getrusage's peak survives exec and would be this process's."""
    script = f"import sys\nsys.path.insert(0, {os.path.join(build, 'python')!r})\n{code}\n" \
             "print(open('/proc/self/status').read().split('VmHWM:')[1].split()[0])"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    return int(done.stdout.split()[-1]) / 1024


def main():
    options = parse_options(__doc__, "/tmp/quillmark-python-race")
    build = options.build
    import dask
    import quillmark
    import quillmark.dask

    scan = os.path.join(build, "cli", "quillmark-scan")
    os.makedirs(options.work, exist_ok=True)
    files, trees = make_inputs(build, options.work)
    runs = options.runs
    print(f"{'what':34} {'python':>8} {'cli':>8} {'ratio':>6}")

    def row(what, python, cli, extra=""):
        print(f"{what:34} {python:8.3f} {cli:8.3f} {python / cli:6.2f}{extra}")

    for kind, path in files.items():
        with open(path, "rb") as stream, mmap.mmap(stream.fileno(), 0, access=mmap.ACCESS_READ) as view:
            python = median_time(lambda: quillmark.scan(view), runs)
        row(f"scan {kind}", python, median_time(lambda: run_quietly([scan, path]), runs))

        python = median_time(lambda: sum(1 for _ in quillmark.scan_file(path)), runs)
        memory = peak_memory_of(f"import quillmark\nfor _ in quillmark.scan_file({path!r}): pass", build)
        baseline = peak_memory_of("import quillmark", build)
        row(f"scan_file {kind}", python, median_time(lambda: run_quietly([scan, "--json", path]), runs),
            f"  peak {memory:.0f} MB ({memory - baseline:.0f} MB over the import)")

    with dask.config.set(scheduler="threads", num_workers=2):
        for kind, tree in trees.items():
            python = median_time(lambda: quillmark.dask.scan(tree).compute(), runs)
            row(f"dask {kind} tree", python, median_time(lambda: run_quietly([scan, "-j2", "-r", "--json", tree]), runs))
    print(f"medians of {runs} runs; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
