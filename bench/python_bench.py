"""What the Python benches share: their options and the median of timed runs."""

import argparse
import os
import statistics
import sys
import time


def median_time(action, runs):
    times = []
    for _ in range(runs):
        began = time.perf_counter()
        action()
        times.append(time.perf_counter() - began)
    return statistics.median(times)


def parse_options(doc, default_work):
    """--build, --work and --runs; the build's Python package goes first on the path."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=default_work)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(options.build, "python"))
    return options
