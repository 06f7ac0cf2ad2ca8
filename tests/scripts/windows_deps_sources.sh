#!/usr/bin/env bash
# scripts/windows-deps --source against a fake apt: the newest version whose
# files download is taken, a version that does not download is passed over,
# none that downloads stops the script with every version tried, and a patch
# that no longer applies stops it with its name.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../../scripts/windows-deps
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree of its own for the script, so that its patches are the test's.
mkdir -p "$scratch/tree/scripts" "$scratch/tree/packaging/windows/patches" "$scratch/bin"
cp "$script" "$scratch/tree/scripts/"
touch "$scratch/tree/packaging/windows/mingw-w64.cmake"

# apt-cache lists $LISTED for any package; apt-get source downloads a .dsc
# for the versions in $ONLINE; dpkg-source unpacks a one-file tree.
cat >"$scratch/bin/apt-cache" <<'STUB'
#!/bin/sh
[ "$1" = showsrc ] || exit 1
# The script's check that source lines are configured asks for bzip2.
[ "$2" = bzip2 ] && printf 'Package: bzip2\nVersion: 1.0.8-5\n\n' && exit 0
for v in $LISTED; do printf 'Package: %s\nVersion: %s\n\n' "$2" "$v"; done
STUB
cat >"$scratch/bin/apt-get" <<'STUB'
#!/bin/sh
[ "$1" = source ] || exit 1
wanted=$4
version=${wanted#*=}
for v in $ONLINE; do
    if [ "$v" = "$version" ]; then
        [ -n "${NO_DSC:-}" ] || echo "dsc" >"${wanted%%=*}_$version.dsc"
        exit 0
    fi
done
echo "E: Failed to fetch http://deb.example/${wanted%%=*}_$version.dsc  404  Not Found" >&2
exit 100
STUB
cat >"$scratch/bin/dpkg-source" <<'STUB'
#!/bin/sh
mkdir -p "$4/debian" && printf 'one\ntwo\nthree\n' >"$4/file.txt"
STUB
chmod +x "$scratch/bin"/*

# run NAME EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_STDERR_LINE LISTED ONLINE [NO_DSC] [PATCH]
run() {
    local name=$1 status=$2 out=$3 err=$4 patch=${8:-}
    rm -rf "$scratch/cache" "$scratch/tree/packaging/windows/patches"/*
    [ -z "$patch" ] || printf '%s\n' "$patch" >"$scratch/tree/packaging/windows/patches/foo-change.patch"
    local got_out got_status
    got_out=$(PATH="$scratch/bin:$PATH" QUILLMARK_WIN64_CACHE="$scratch/cache" LISTED=$5 ONLINE=$6 NO_DSC=${7:-} \
        "$scratch/tree/scripts/windows-deps" --source foo 2>"$scratch/err")
    got_status=$?
    got_out=${got_out//$scratch\/cache/CACHE}
    if [ "$got_status" != "$status" ] || [ "$got_out" != "$out" ] || { [ -n "$err" ] && ! grep -qxF -- "$err" "$scratch/err"; }; then
        echo "FAIL $name: status $got_status (want $status), stdout '$got_out' (want '$out')"
        sed 's/^/    stderr: /' "$scratch/err"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# A patch of file.txt's second line, from OLD to TWO.
patch_of() {
    printf -- '--- a/file.txt\n+++ b/file.txt\n@@ -1,3 +1,3 @@\n one\n-%s\n+TWO\n three\n' "$1"
}
good_patch=$(patch_of two)
stale_patch=$(patch_of deux)

run "newest that downloads" 0 $'1.0-1\nCACHE/work/foo.src' \
    "windows-deps: foo 1.0-1+deb12u1 does not download: E: Failed to fetch http://deb.example/foo_1.0-1+deb12u1.dsc  404  Not Found" \
    "1.0-1 1.0-1+deb12u1" "1.0-1"
run "epochs and tildes order as Debian's" 0 $'1:0.9-1\nCACHE/work/foo.src' "" "1:0.9-1~bpo1 2.0-1 1:0.9-1" \
    "2.0-1 1:0.9-1~bpo1 1:0.9-1"
run "no version downloads" 1 "" "windows-deps: no source of foo could be fetched (tried 2.0-1, 1.0-1)" \
    "1.0-1 2.0-1" ""
run "a download without its .dsc" 1 "" "windows-deps: no source of foo could be fetched (tried 2.0-1)" \
    "2.0-1" "2.0-1" yes
run "apt knows no source" 1 "" "windows-deps: apt knows no source of foo" "" ""
run "a patch that applies" 0 $'1.0-1\nCACHE/work/foo.src' "" "1.0-1" "1.0-1" "" "$good_patch"
run "a patch that no longer applies" 1 "1.0-1" "windows-deps: foo-change.patch no longer applies to foo 1.0-1" \
    "1.0-1" "1.0-1" "" "$stale_patch"

# The patch changed the unpacked tree.
run "the patched tree" 0 $'1.0-1\nCACHE/work/foo.src' "" "1.0-1" "1.0-1" "" "$good_patch"
if ! grep -qx TWO "$scratch/cache/work/foo.src/file.txt" 2>/dev/null; then
    echo "FAIL the patch was not applied"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
