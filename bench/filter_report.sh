#!/usr/bin/env bash
# Measures --valid on two corpora of this machine's own: 200 MB of shared
# libraries and 200 MB of documentation text. Prints, for each, the share of
# distinct results dropped, the 20 most frequent dropped and kept addresses,
# and the time with --valid against without (hyperfine, medians).
# Usage: bench/filter_report.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/quillmark-filter}
scan=$build/cli/quillmark-scan
mkdir -p "$work"
[ -f "$work/libs.bin" ] || find /usr/lib -type f -name '*.so*' -size +10k 2>/dev/null | sort | xargs cat 2>/dev/null |
    head -c 209715200 > "$work/libs.bin" || true
[ -f "$work/text.txt" ] || {
    find /usr/share/doc /usr/share/man /usr/share/info -type f -name '*.gz' | sort | xargs zcat -f 2>/dev/null
    find /usr/share/doc /usr/share/perl /usr/share/perl5 /usr/share/X11 -type f \( -name '*.txt' -o -name copyright \
        -o -name '*.pod' -o -name '*.pm' -o -name 'README*' -o -name '*.html' \) | sort | xargs cat 2>/dev/null
} | head -c 209715200 > "$work/text.txt" || true

for corpus in libs.bin text.txt; do
    "$scan" --histogram "$work/$corpus" > "$work/$corpus.all" || true
    "$scan" --valid --histogram "$work/$corpus" > "$work/$corpus.valid" || true
    python3 - "$work/$corpus" <<'PY'
import sys
def load(path):
    rows = []
    for line in open(path, encoding="latin-1"):
        count, address = line.split(None, 1)
        rows.append((int(count), address.strip()))
    return rows
base = sys.argv[1]
everything = load(base + ".all")
kept = {a for _, a in load(base + ".valid")}
dropped = [(n, a) for n, a in everything if a not in kept]
print(f"== {base}: {len(everything)} distinct, {len(everything) - len(dropped)} kept, "
      f"{len(dropped)} dropped ({100 * len(dropped) / max(1, len(everything)):.1f}%)")
print("  most frequent dropped:", ", ".join(f"{a} ({n})" for n, a in dropped[:20]))
print("  most frequent kept:", ", ".join(f"{a} ({n})" for n, a in [r for r in everything if r[1] in kept][:20]))
PY
done
hyperfine -N -w 1 -r 7 --export-json "$work/valid.json" \
    -n plain "$scan -j1 $work/text.txt" -n valid "$scan -j1 --valid $work/text.txt" > /dev/null
python3 -c "import json; r={x['command']:x['median'] for x in json.load(open('$work/valid.json'))['results']}; print(f\"== text, -j1: plain {r['plain']*1000:.1f} ms, --valid {r['valid']*1000:.1f} ms, {r['valid']/r['plain']:.2f}x\")"
