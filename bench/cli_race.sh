#!/usr/bin/env bash
# Races quillmark-scan against a memchr count of "@" (the least any finder
# must read), ripgrep and GNU grep, by turns (bench/interleaved.py), in one run per corpus:
# real text (the files of /usr/share/doc end to end), shared libraries, and
# a corpus dense with addresses. Then two files with -j2 against two memchr
# counts side by side (the machine's own scaling), and the peak memory over
# a 2 GiB file. Prints each ratio; medians of 11 runs (21 for -j2).
# Usage: bench/cli_race.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/quillmark-race}
scan=$build/cli/quillmark-scan
count=$build/bench/atcount
race=$(dirname "$0")/interleaved.py
mkdir -p "$work"
size=$((200 << 20))

# written FILE: standard input written to FILE in large pieces. The page
# cache keeps a file in the folios it was written in: one written a few KiB
# at a time (as head writes) takes 40% longer to read here, a copy cp makes
# 10% longer, which would hide the scan behind the copy.
written() { dd of="$1" bs=1M iflag=fullblock status=none; }

# concatenated FILE FIND-ARGS...: the files find lists, end to end, up to 200 MiB.
concatenated() {
    local out=$1
    shift
    [ -f "$out" ] && return 0
    find "$@" -type f -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null | head -c "$size" |
        written "$out.partial" || true
    mv "$out.partial" "$out"
}
concatenated "$work/doc.txt" /usr/share/doc
concatenated "$work/libraries.bin" /usr/lib/x86_64-linux-gnu -name '*.so*'
[ -f "$work/addresses.txt" ] || "$build/bench/make_corpus" addresses 100 "$work/addresses.txt"

# Warms the page cache, so that every run reads the same way.
warm() { cat "$@" >/dev/null; }

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
regex='[A-Za-z0-9._-]+@[A-Za-z0-9.-]+\.[A-Za-z0-9.-]+'
for corpus in doc.txt libraries.bin addresses.txt; do
    f=$work/$corpus
    warm "$f"
    mb=$(($(stat -c %s "$f") / 1048576))
    echo "== $corpus ($mb MiB)"
    others=()
    command -v rg >/dev/null && others+=(-n ripgrep "sh -c 'rg -o -a \"$regex\" $f | wc -l'")
    "$race" -w 1 -r 11 --export-json "$work/$corpus.json" \
        -n quillmark "sh -c '$scan -j1 $f | wc -l'" \
        -n memchr "sh -c '$count $f | wc -l'" \
        "${others[@]}" \
        -n grep "sh -c 'LC_ALL=C grep -o -a -E \"$regex\" $f | wc -l'" 2>/dev/null
    python3 - "$work/$corpus.json" "$mb" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
mb = float(sys.argv[2])
q = runs["quillmark"]
for name, t in runs.items():
    print(f"  {name:10s} {t*1000:8.1f} ms {mb/t:8.0f} MB/s" + (f"   {t/q:5.2f}x quillmark's time" if name != "quillmark" else ""))
print(f"  quillmark / memchr count: {q/runs['memchr']:.3f}x")
PY
done

echo "== -j2 over two files against two memchr counts side by side"
# Two copies made alike, so that both read at one speed: else each -j2 run
# waits on the slower file, the memchr counts' as much as ours.
for copy in doc1.txt doc2.txt; do written "$work/$copy" <"$work/doc.txt"; done
warm "$work/doc1.txt" "$work/doc2.txt"
# Every command is a pipeline into wc -l, as above: starting the pipeline
# costs about 10 ms of CPU here, which one busy core hides and two do not,
# so a count outside a pipeline would charge it to -j2 alone.
"$race" -w 2 -r 21 --export-json "$work/jobs.json" \
    -n j1 "sh -c '$scan -j1 $work/doc1.txt $work/doc2.txt | wc -l'" \
    -n j2 "sh -c '$scan -j2 $work/doc1.txt $work/doc2.txt | wc -l'" \
    -n memchr1 "sh -c '$count $work/doc1.txt $work/doc2.txt | wc -l'" \
    -n memchr2 "sh -c '($count $work/doc1.txt & $count $work/doc2.txt; wait) | wc -l'" 2>/dev/null
python3 - "$work/jobs.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
ours, limit = r["j1"] / r["j2"], r["memchr1"] / r["memchr2"]
print(f"  -j1 {r['j1']*1000:.0f} ms, -j2 {r['j2']*1000:.0f} ms: speed-up {ours:.2f}x")
print(f"  one memchr count {r['memchr1']*1000:.0f} ms, two side by side {r['memchr2']*1000:.0f} ms: speed-up {limit:.2f}x")
print(f"  quillmark's speed-up / the machine's: {ours/limit:.3f}")
PY

echo "== peak memory over a 2 GiB file"
[ -f "$work/huge.txt" ] || { for _ in 1 2 3 4 5 6 7 8 9 10 11; do cat "$work/doc.txt"; done | head -c 2147483648 >"$work/huge.txt"; } || true
/usr/bin/time -f "  peak resident memory: %M KiB, %e s" "$scan" "$work/huge.txt" >/dev/null
rm -f "$work/doc1.txt" "$work/doc2.txt"
