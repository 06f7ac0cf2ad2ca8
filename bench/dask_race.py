#!/usr/bin/python3
"""Times the cluster scan against quillmark-scan -j2 -r --json on the same
trees: 1 GB of text in 64 files, and 100,000 small files. Two workers (one
thread each, no nanny) and a scheduler run on 127.0.0.1 for the whole race.
Each figure is the median of --runs runs (default 5), in seconds:
  cli     quillmark-scan -j2 -r --json TREE > /dev/null, and > a file
  module  python3 -m quillmark.dask --scheduler ADDR TREE --out OUT (a new interpreter each run)
  warm    quillmark.dask.main([...]) in this interpreter, whose imports are done
Usage: bench/dask_race.py [--build BUILD] [--work WORK_DIR] [--runs N]
"""

import json
import os
import shutil
import subprocess
import sys
import time

from python_bench import median_time, parse_options


def make_trees(build, work):
    big = os.path.join(work, "big")
    if not os.path.isdir(big):
        os.makedirs(big)
        seed = os.path.join(work, "seed.txt")
        subprocess.run([os.path.join(build, "bench", "make_corpus"), "text", "16", seed], check=True)
        for i in range(64):
            shutil.copyfile(seed, os.path.join(big, f"part{i:02d}.txt"))
    small = os.path.join(work, "small")
    if not os.path.isdir(small):
        for i in range(100_000):
            folder = os.path.join(small, f"d{i % 100:02d}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f"f{i}.txt"), "w") as stream:
                stream.write(f"From: person{i}@example{i % 13}.org\n" + "words of a short note\n" * 40)
    return {"1 GB in 64 files": big, "100,000 small files": small}


def main():
    options = parse_options(__doc__, "/tmp/quillmark-dask-race")
    build = options.build
    import quillmark.dask

    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    trees = make_trees(build, options.work)
    scheduler_file = os.path.join(options.work, "scheduler.json")
    if os.path.exists(scheduler_file):
        os.remove(scheduler_file)
    processes = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", scheduler_file], env=environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        while not os.path.exists(scheduler_file):
            time.sleep(0.1)
        address = json.load(open(scheduler_file))["address"]
        for _ in range(2):
            processes.append(subprocess.Popen(["dask-worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                                               "--no-nanny", "--no-dashboard"], env=environment,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        import distributed

        with distributed.Client(address) as client:
            client.wait_for_workers(2)
        out = os.path.join(options.work, "out")
        scan = os.path.join(build, "cli", "quillmark-scan")
        for label, tree in trees.items():
            cli = median_time(lambda: subprocess.run([scan, "-j2", "-r", "--json", tree], check=True,
                                                     stdout=subprocess.DEVNULL), options.runs)
            # The cluster writes its parts to disk: so does this one.
            with open(os.path.join(options.work, "cli.jsonl"), "wb") as written:
                cli_file = median_time(lambda: subprocess.run([scan, "-j2", "-r", "--json", tree], check=True,
                                                              stdout=written), options.runs)
            module = median_time(lambda: subprocess.run(
                [sys.executable, "-m", "quillmark.dask", "--scheduler", address, tree, "--out", out],
                check=True, stdout=subprocess.DEVNULL, env=environment), options.runs)
            warm = median_time(lambda: quillmark.dask.main(["--scheduler", address, tree, "--out", out]),
                               options.runs)
            print(f"{label}: cli {cli:.2f} s (to a file {cli_file:.2f} s), module {module:.2f} s "
                  f"({cli / module:.2f}x the cli's throughput), warm {warm:.2f} s ({cli / warm:.2f}x; "
                  f"{cli_file / warm:.2f}x the cli writing a file)", flush=True)
    finally:
        for process in processes:
            process.kill()
            process.wait()


if __name__ == "__main__":
    main()
