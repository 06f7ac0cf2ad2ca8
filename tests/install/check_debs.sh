#!/usr/bin/env bash
# Checks the .deb packages cpack made in BUILD_DIR: quillmark (the window and
# quillmark-scan), python3-quillmark (no Qt) and quillmark-decoders, which both
# depend on; no file in two of them; and, unpacked together as apt would
# install them, quillmark-scan and the Python package look inside a .gz with
# the one copy of the decoders.
# Usage: check_debs.sh BUILD_DIR
set -euo pipefail
build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failed=0
fail() {
    echo "$1"
    failed=1
}
deb() {
    local found=("$build/$1_${version}_"*.deb)
    [ -e "${found[0]}" ] || { echo "no $1 package for $version in $build" >&2; exit 1; }
    echo "${found[0]}"
}
desktop=$(deb quillmark)
decoders=$(deb quillmark-decoders)
python=$(deb python3-quillmark)

depends() { dpkg-deb -f "$1" Depends; }
for package in "$desktop" "$python"; do
    grep -qF "quillmark-decoders (= $version)" <<< "$(depends "$package")" || fail "$package: no dependency on its decoders"
done
for needed in python3-dask python3-distributed python3-pandas; do
    grep -qw "$needed" <<< "$(depends "$python")" || fail "python3-quillmark does not depend on $needed"
done
! grep -qi 'qt' <<< "$(depends "$python")" || fail "python3-quillmark depends on Qt: $(depends "$python")"
! grep -qw 'python3' <<< "$(depends "$desktop")" || fail "quillmark depends on Python: $(depends "$desktop")"
! grep -qi 'qt\|python' <<< "$(depends "$decoders")" || fail "quillmark-decoders depends on Qt or Python: $(depends "$decoders")"
# The files of a package, folders left out.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }'; }
grep -q '/quillmark-decoder$' <<< "$(files "$decoders")" || fail "quillmark-decoders lacks the worker"
grep -q '/dist-packages/quillmark/_quillmark\.' <<< "$(files "$python")" || fail "python3-quillmark lacks the module"
grep -q '/bin/quillmark-scan$' <<< "$(files "$desktop")" || fail "quillmark lacks quillmark-scan"

# dpkg refuses a file that another installed package owns.
shared=$(for package in "$desktop" "$decoders" "$python"; do files "$package"; done | sort | uniq -d)
[ -z "$shared" ] || fail "in more than one package: $shared"

for package in "$desktop" "$decoders" "$python"; do
    dpkg-deb -x "$package" "$root"
done
printf 'to ann@example.com\n' | gzip > "$root/input.txt.gz"
[ "$("$root/usr/bin/quillmark-scan" -z "$root/input.txt.gz")" = "ann@example.com" ] ||
    fail "the packaged quillmark-scan does not look inside"
found=$(cd / && PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -W error -c \
    "import sys, importlib.metadata, quillmark
print(quillmark.__version__, importlib.metadata.version('quillmark'), *[r.address for r in quillmark.scan_file(sys.argv[1], decode=True)])" \
    "$root/input.txt.gz") || true
[ "$found" = "$version $version ann@example.com" ] || fail "the packaged Python module failed: '$found'"

[ $failed -eq 0 ] && echo "ok: quillmark, quillmark-decoders and python3-quillmark $version"
exit $failed
