#!/usr/bin/env bash
# Times quillmark-scan -z against the plain decoders on the same bytes, by
# turns (bench/interleaved.py, medians of 11 runs): a 100 MB text as one .gz against zcat and
# against zcat | quillmark-scan -, as a tar against tar -xO | quillmark-scan -,
# the same text as 14 deflated members of a zip against bsdtar -xOf, the plain
# text with and without -z, and the changelog.Debian.gz files of
# /usr/share/doc against find | xargs zcat, with -j1 and the default jobs.
# Usage: bench/decode_race.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/quillmark-decode-race}
scan=$build/cli/quillmark-scan
mkdir -p "$work"

if [ ! -f "$work/text.txt" ]; then
    "$build/bench/make_corpus" text 100 "$work/text.txt"
    gzip -c "$work/text.txt" > "$work/text.gz"
    tar -cf "$work/text.tar" -C "$work" text.txt
    python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
text = open(work + "/text.txt", "rb").read()
piece = len(text) // 14
with zipfile.ZipFile(work + "/docs.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(14):
        z.writestr("word/part%d.xml" % i, text[i * piece:(i + 1) * piece])
PY
fi

"$(dirname "$0")/interleaved.py" -w 1 -r 11 --export-json "$work/decode.json" \
    -n zcat "zcat $work/text.gz" \
    -n "decode .gz" "$scan -z -c $work/text.gz" \
    -n "zcat|scan" "sh -c 'zcat $work/text.gz | $scan -c -'" \
    -n "decode .tar" "$scan -z -c $work/text.tar" \
    -n "tar -xO|scan" "sh -c 'tar -xOf $work/text.tar | $scan -c -'" \
    -n "bsdtar -xOf" "bsdtar -xOf $work/docs.zip" \
    -n "decode .zip" "$scan -z -c $work/docs.zip" \
    -n "plain" "$scan -c $work/text.txt" \
    -n "decode plain" "$scan -z -c $work/text.txt" \
    -n "find|zcat changelogs" "sh -c 'find /usr/share/doc -name changelog.Debian.gz -print0 | xargs -0 zcat > /dev/null'" \
    -n "decode -j1 changelogs" "$scan -z -c -j1 -r --include=changelog.Debian.gz /usr/share/doc" \
    -n "decode changelogs" "$scan -z -c -r --include=changelog.Debian.gz /usr/share/doc" 2>/dev/null
python3 - "$work/decode.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
for name, ms in results.items():
    print(f"{name:24} {ms:8.1f} ms")
print(f"-z .gz / zcat:          {results['decode .gz'] / results['zcat']:.2f}x (at most 1.1x)")
print(f"-z .gz / zcat | scan:   {results['decode .gz'] / results['zcat|scan']:.2f}x (at most 1.1x)")
print(f"-z .tar / tar -xO|scan: {results['decode .tar'] / results['tar -xO|scan']:.2f}x (at most 1.1x)")
print(f"-z .zip / bsdtar -xOf:  {results['decode .zip'] / results['bsdtar -xOf']:.2f}x (at most 1.2x)")
print(f"-z plain / plain:       {results['decode plain'] / results['plain']:.2f}x (at most 1.15x)")
print(f"-j1 / default jobs:     {results['decode -j1 changelogs'] / results['decode changelogs']:.2f}x")
PY
