#!/usr/bin/env python3
"""Runs a Google Benchmark program and prints each benchmark's time against
its baseline, with the target ratio. Usage: compare.py BENCH_BINARY [args...]"""
import json
import subprocess
import sys

# (benchmark, baseline, largest allowed time ratio, or None for a throughput floor in MB/s)
CHECKS = [
    ("BM_ExtractToStream_Text200", "BM_MemchrCount_Text200", 1.5, None),
    ("BM_CountOccurrences_Text200", "BM_MemchrCount_Text200", 1.2, None),
    ("BM_ExtractToStream_Addresses100", None, None, 250.0),
]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = subprocess.run([sys.argv[1], "--benchmark_format=json", *sys.argv[2:]],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/")[0]
        results[name] = b
    failed = False
    for name, baseline, max_ratio, min_mbs in CHECKS:
        if name not in results or (baseline and baseline not in results):
            continue
        b = results[name]
        mbs = b.get("bytes_per_second", 0) / 1e6
        if baseline:
            ratio = b["real_time"] / results[baseline]["real_time"]
            ok = ratio <= max_ratio
            print(f"{name}: {b['real_time']:.1f} ms, {mbs:.0f} MB/s, {ratio:.2f}x {baseline} "
                  f"(target <= {max_ratio}x) {'ok' if ok else 'MISSED'}")
        else:
            ok = mbs >= min_mbs
            print(f"{name}: {b['real_time']:.1f} ms, {mbs:.0f} MB/s (target >= {min_mbs:.0f} MB/s) "
                  f"{'ok' if ok else 'MISSED'}")
        failed |= not ok
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
