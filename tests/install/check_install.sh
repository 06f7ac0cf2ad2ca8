#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where:
# the programs, the workbook and decoding modules and the decoder worker (run by the installed quillmark-scan),
# the desktop entry, the icons, the manual pages, bash completion and the Python package
# (which runs the decoders installed for the programs).
# Usage: check_install.sh BUILD_DIR MODULE_DIR
set -euo pipefail
build=$1
modules=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

failed=0
expect() {
    if [ -e "$prefix/$1" ]; then echo "ok: $1"; else echo "MISSING: $1"; failed=1; fi
}
expect bin/quillmark
expect bin/quillmark-scan
expect $modules/libquillmark-workbook.so
expect $modules/libquillmark-decode.so
expect $modules/quillmark-decoder
expect share/applications/quillmark.desktop
expect share/icons/hicolor/scalable/apps/quillmark.svg
expect share/icons/hicolor/256x256/apps/quillmark.png
expect share/bash-completion/completions/quillmark-scan
expect share/doc/quillmark/copyright
expect share/doc/quillmark/changelog.gz
if command -v help2man > /dev/null; then
    expect share/man/man1/quillmark-scan.1.gz
    expect share/man/man1/quillmark.1.gz
    zcat "$prefix/share/man/man1/quillmark-scan.1.gz" | grep -q 'workbook' || { echo "man page lacks --workbook"; failed=1; }
fi
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/share/applications/quillmark.desktop" || failed=1
fi
"$prefix/bin/quillmark" --version | grep -q '^quillmark ' || { echo "quillmark --version failed"; failed=1; }
bash -n "$prefix/share/bash-completion/completions/quillmark-scan" || failed=1

# The installed scanner finds its module in the installed tree.
printf 'to ann@example.com\n' > "$prefix/input.txt"
if "$prefix/bin/quillmark-scan" --workbook "$prefix/out.xlsx" "$prefix/input.txt" && [ -s "$prefix/out.xlsx" ]; then
    echo "ok: installed --workbook"
else
    echo "installed quillmark-scan --workbook failed"
    failed=1
fi
gzip -c "$prefix/input.txt" > "$prefix/input.txt.gz"
if [ "$("$prefix/bin/quillmark-scan" -z "$prefix/input.txt.gz")" = "ann@example.com" ]; then
    echo "ok: installed -z"
else
    echo "installed quillmark-scan -z failed"
    failed=1
fi
# The Python package imports from where Debian's python3 looks, tells its
# version, and looks inside with the decoders installed beside the programs.
# A sanitized build's package needs the sanitizer's runtime loaded first.
package=$prefix/lib/python3/dist-packages
if [ -d "$package/quillmark" ]; then
    for copy in quillmark-decoder libquillmark-decode.so; do
        [ ! -e "$package/quillmark/$copy" ] || { echo "the package carries its own $copy"; failed=1; }
    done
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    found=$(cd / && PYTHONPATH="$package" LD_PRELOAD="${QUILLMARK_PYTHON_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
        /usr/bin/python3 -W error -c \
        "import sys, importlib.metadata, quillmark
print(quillmark.__version__, importlib.metadata.version('quillmark'), *[r.address for r in quillmark.scan_file(sys.argv[1], decode=True)])" \
        "$prefix/input.txt.gz")
    if [ "$found" = "$version $version ann@example.com" ]; then echo "ok: installed Python package"; else
        echo "the installed Python package failed: '$found'"
        failed=1
    fi
fi
exit $failed
