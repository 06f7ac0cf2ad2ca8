#!/usr/bin/env bash
# Races quillmark-scan against ripgrep, GNU grep and a plain memchr count of
# "@" on three corpora of its own, with hyperfine; then -j scaling and the
# peak memory of a 2 GiB file. Usage: bench/cli_race.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/quillmark-race}
scan=$build/cli/quillmark-scan
mkdir -p "$work"

[ -f "$work/text.txt" ] || "$build/bench/make_corpus" text 200 "$work/text.txt"
[ -f "$work/addresses.txt" ] || "$build/bench/make_corpus" addresses 100 "$work/addresses.txt"
if [ ! -f "$work/binary.bin" ]; then
    find /usr/lib /usr/bin -type f -size +100k 2>/dev/null | sort | while read -r f; do
        cat "$f"
        [ "$(stat -c %s "$work/binary.bin" 2>/dev/null || echo 0)" -ge 209715200 ] && break
    done | head -c 209715200 > "$work/binary.bin" || true
fi

regex='[A-Za-z0-9._-]+@[A-Za-z0-9.-]+\.[A-Za-z0-9.-]+'
for corpus in text.txt binary.bin addresses.txt; do
    f=$work/$corpus
    mb=$(( $(stat -c %s "$f") / 1048576 ))
    echo "== $corpus ($mb MiB)"
    hyperfine -N -w 1 -r 5 --export-json "$work/$corpus.json" \
        -n quillmark "sh -c '$scan -j1 $f | wc -l'" \
        -n ripgrep "sh -c 'rg -o -a \"$regex\" $f | wc -l'" \
        -n grep "sh -c 'LC_ALL=C grep -o -a -E \"$regex\" $f | wc -l'" \
        -n memchr "$build/bench/atcount $f" >/dev/null
    python3 - "$work/$corpus.json" "$mb" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
mb = float(sys.argv[2])
q = runs["quillmark"]
for name, t in runs.items():
    print(f"  {name:10s} {t*1000:8.1f} ms {mb/t:8.0f} MB/s   quillmark is {t/q:5.2f}x faster" if name != "quillmark"
          else f"  {name:10s} {t*1000:8.1f} ms {mb/t:8.0f} MB/s")
print(f"  quillmark / memchr count time: {q/runs['memchr']:.2f}x")
PY
done

echo "== -j scaling over two large files"
cp -f "$work/text.txt" "$work/text2.txt"
hyperfine -N -w 2 -r 10 --export-json "$work/jobs.json" \
    -n j1 "sh -c '$scan -j1 $work/text.txt $work/text2.txt | wc -l'" \
    -n j2 "sh -c '$scan -j2 $work/text.txt $work/text2.txt | wc -l'" >/dev/null
python3 -c "import json,sys; r={x['command']:x['median'] for x in json.load(open('$work/jobs.json'))['results']}; print(f\"  -j1 {r['j1']*1000:.0f} ms, -j2 {r['j2']*1000:.0f} ms, speed-up {r['j1']/r['j2']:.2f}x\")"

echo "== peak memory over a 2 GiB file"
[ -f "$work/huge.txt" ] || { for i in 1 2 3 4 5 6 7 8 9 10 11; do cat "$work/text.txt"; done | head -c 2147483648 > "$work/huge.txt"; } || true
/usr/bin/time -f "  peak resident memory: %M KiB, %e s" "$scan" "$work/huge.txt" > /dev/null
rm -f "$work/text2.txt"
