"""The module against quillmark-scan on the same files, buffers read where
they lie, and errors as Python's own exceptions."""

import errno
import gzip
import io
import mmap
import os
import socket
import subprocess
import sys
import threading
import warnings
import zipfile

import numpy
import pytest

import quillmark
from conftest import json_records, run_scan

LETTER = b"To: ann@example.com, bob@example.org\nCc: carol.smith@sub.example.co.uk\n"


def zipped(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return buffer.getvalue()


# name, bytes, the module's options, quillmark-scan's
CASES = [
    ("plain.txt", LETTER, {}, []),
    ("letter.gz", gzip.compress(LETTER, mtime=0), {"decode": True}, ["-z"]),
    # Not looked inside: nothing.
    ("letter.gz", gzip.compress(LETTER, mtime=0), {}, []),
    ("files.zip", zipped([("a.txt", LETTER), ("in/b.txt.gz", gzip.compress(b"dan@example.net", mtime=0))]),
     {"decode": True}, ["-z"]),
    ("files.zip", zipped([("a.txt", LETTER)]), {"decode": True, "max_depth": 1}, ["-z", "--max-depth=1"]),
    ("wide.txt", "eve@example.com fay@example.org".encode("utf-16-le"), {"decode": True}, ["-z"]),
    ("mixed.txt", b"ann@example.com gil@example.invalidsuffix hal@localhost", {"valid": True}, ["--valid"]),
    # Local parts cut at "+" or "'" are given whole where only plausible addresses are kept.
    ("cut.txt", b"to: support+desk@example.io, o'neil@example.ie", {"valid": True}, ["--valid"]),
    ("cut.gz", gzip.compress(b"to: support+desk@example.io", mtime=0), {"decode": True, "valid": True},
     ["-z", "--valid"]),
    (b"caf\xe9-\xff.txt", LETTER, {}, []),
]


@pytest.mark.parametrize("name, data, options, arguments", CASES, ids=[f"{c[0]!r}{c[3]}" for c in CASES])
def test_scan_file_gives_what_the_command_line_gives(tmp_path, name, data, options, arguments):
    path = os.path.join(os.fsencode(tmp_path), os.fsencode(name))
    with open(path, "wb") as stream:
        stream.write(data)
    status, output, errors = run_scan("--json", *arguments, path)
    want = [record[1:] for record in json_records(output)]
    assert status == (0 if want else 1), errors
    assert [tuple(record) for record in quillmark.scan_file(path, **options)] == want
    # A name given as text (undecodable bytes kept as Python keeps them) opens the same file.
    assert list(quillmark.scan_file(os.fsdecode(path), **options)) == list(quillmark.scan_file(path, **options))


def test_scan_gives_what_the_command_line_reads_from_its_input():
    data = LETTER * 3 + b"@@ x@y ann@example.com" + bytes(range(256))
    done = subprocess.run([run_scan.__globals__["SCAN"], "-"], input=data, capture_output=True, check=True)
    assert quillmark.scan(data) == done.stdout.decode().split()
    assert quillmark.count(data) == data.count(b"@")


def test_buffers_are_read_where_they_lie(tmp_path):
    data = b"...." + LETTER
    array = numpy.frombuffer(data, dtype=numpy.uint8)
    for lent in (bytearray(data), memoryview(data), array, memoryview(b"xx" + data)[2:]):
        assert quillmark.scan(lent) == quillmark.scan(data)
        assert quillmark.count(lent) == data.count(b"@")
    # A buffer that is not one run of bytes is refused, not copied.
    with pytest.raises((BufferError, ValueError), match="contiguous"):
        quillmark.scan(numpy.frombuffer(data * 2, dtype=numpy.uint8)[::2])
    with pytest.raises(TypeError):
        quillmark.scan("text")


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves its shadow memory: no address-space limit can be set under it")
def test_a_mapped_file_larger_than_the_memory_left_is_scanned_without_a_copy(tmp_path, package_environment):
    # Under an address-space limit that leaves room for the mapping and not
    # for a copy of it, the scan works and a copy fails.
    big = tmp_path / "big.bin"
    with open(big, "wb") as stream:
        stream.truncate(512 << 20)
        stream.seek((512 << 20) - 64)
        stream.write(b" last@example.com ")
    script = f"""
import mmap, resource, quillmark
with open({str(big)!r}, 'rb') as f:
    mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
size = int(next(l for l in open('/proc/self/status') if l.startswith('VmSize')).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (128 << 20), resource.RLIM_INFINITY))
print(quillmark.scan(mapped), quillmark.count(mapped))
try:
    bytes(mapped)
    print('copied')
except MemoryError:
    print('no room for a copy')
"""
    done = subprocess.run([sys.executable, "-c", script], env=package_environment, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["['last@example.com'] 1", "no room for a copy"]


def test_is_plausible_keeps_what_valid_keeps(tmp_path):
    candidates = ["ann@example.com", "gil@example.invalidsuffix", "hal@localhost", "ivy@sub.example.co.uk", "x@com"]
    (tmp_path / "all.txt").write_text("\n".join(candidates) + "\n")
    _, output, _ = run_scan("--valid", str(tmp_path / "all.txt"))
    assert [c for c in candidates if quillmark.is_plausible(c)] == output.decode().split()


def test_errors_are_pythons_own_exceptions_chosen_by_the_error_number(tmp_path):
    (tmp_path / "a.txt").write_bytes(LETTER)
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(str(tmp_path / "s.sock"))
    # An error by its number, not its text: a socket (ENXIO) is not an input/output error.
    cases = [
        (tmp_path / "missing.txt", FileNotFoundError, errno.ENOENT),
        (tmp_path, IsADirectoryError, errno.EISDIR),
        (tmp_path / "a.txt" / "below", NotADirectoryError, errno.ENOTDIR),
        (tmp_path / "s.sock", OSError, errno.ENXIO),
        # A failure named only by its text keeps a number of its own.
        ("/proc/self/mem", OSError, errno.EIO),
    ]
    for path, kind, number in cases:
        with pytest.raises(kind) as raised:
            list(quillmark.scan_file(path))
        assert (type(raised.value), raised.value.errno, raised.value.filename) == (kind, number, str(path))
        assert raised.value.strerror == os.strerror(number)
        if kind is not IsADirectoryError:  # quillmark-scan lists a folder
            _, _, errors = run_scan(str(path))
            assert errors == f"quillmark-scan: {path}: {os.strerror(number)}\n".encode()
    listening.close()


def test_a_bad_limit_is_a_value_error_with_the_command_lines_message(tmp_path):
    (tmp_path / "a.txt").write_bytes(LETTER)
    for limits, message in (({"max_depth": 0}, "invalid depth: '0'"), ({"max_decoded": "lots"}, "invalid number of bytes"),
                            ({"max_ratio": -1}, "invalid ratio")):
        with pytest.raises(ValueError, match=message):
            quillmark.scan_file(tmp_path / "a.txt", decode=True, **limits)


def test_a_file_the_user_may_not_read_is_a_permission_error(tmp_path, package_environment):
    secret = tmp_path / "secret.txt"
    secret.write_bytes(LETTER)
    secret.chmod(0)
    tmp_path.chmod(0o755)
    script = f"import quillmark\ntry:\n    quillmark.scan_file({str(secret)!r})\nexcept PermissionError as e:\n    print(e.strerror)\n"
    # The superuser reads any file: the check runs as nobody.
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    done = subprocess.run([*prefix, sys.executable, "-c", script], env=package_environment, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "Permission denied\n"


def test_damage_inside_a_file_is_a_warning_and_what_came_before_is_kept(tmp_path):
    cut = gzip.compress(LETTER * 200, mtime=0)
    (tmp_path / "cut.gz").write_bytes(cut[: len(cut) // 2])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        found = list(quillmark.scan_file(tmp_path / "cut.gz", decode=True))
    assert found[0] == ("", 4, "ann@example.com")
    assert [w.category for w in caught] == [quillmark.DamagedWarning]
    status, output, errors = run_scan("-z", "--json", str(tmp_path / "cut.gz"))
    assert status == 2
    assert [record[1:] for record in json_records(output)] == [tuple(r) for r in found]
    assert str(caught[0].message).encode() in errors


def fan_out_pdf(levels):
    """A page drawing a form that draws the next form twice, ``levels`` deep:
    2**levels drawings for a reader that follows them."""
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /X 5 0 R >> >> >>",
        b"<< /Length 5 >>\nstream\n/X Do\nendstream",
    ]
    for level in range(levels):
        content = b"BT 72 720 Td (deep@example.org) Tj ET" if level + 1 == levels else b"/X Do /X Do"
        resources = b"" if level + 1 == levels else b"/Resources << /XObject << /X %d 0 R >> >> " % (6 + level)
        objects.append(b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] %s/Length %d >>\nstream\n%s\nendstream"
                       % (resources, len(content), content))
    body = b"".join(b"%d 0 obj\n%s\nendobj\n" % (n + 1, o) for n, o in enumerate(objects))
    return b"%PDF-1.4\n% own@example.org\n" + body + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n"


def test_a_decoder_past_its_budget_leaves_the_files_own_bytes_and_a_warning(tmp_path):
    (tmp_path / "fan.pdf").write_bytes(fan_out_pdf(40))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        found = list(quillmark.scan_file(tmp_path / "fan.pdf", decode=True, max_seconds=1))
    # The file's own bytes: its comment and its uncompressed form.
    assert [r.address for r in found] == ["own@example.org", "deep@example.org"]
    assert [(w.category, str(w.message)) for w in caught] == [
        (quillmark.DamagedWarning, f"{tmp_path / 'fan.pdf'}: not looked inside: the decoder ran past 1 s")
    ]
    with pytest.raises(ValueError):
        quillmark.scan_file(tmp_path / "fan.pdf", decode=True, max_memory="lots")


def test_a_forked_copy_looks_inside_with_workers_of_its_own(tmp_path):
    (tmp_path / "a.gz").write_bytes(gzip.compress(b"for ann@example.com\n" * 2000, mtime=0))
    (tmp_path / "b.gz").write_bytes(gzip.compress(b"for bob@example.org\n" * 2000, mtime=0))
    # The parent's worker is started, then a copy shares its channel unless it lets it be.
    assert {r.address for r in quillmark.scan_file(tmp_path / "a.gz", decode=True)} == {"ann@example.com"}
    reading, writing = os.pipe()
    child = os.fork()
    if child == 0:
        found = {r.address for r in quillmark.scan_file(tmp_path / "a.gz", decode=True)}
        os.write(writing, b"ok" if found == {"ann@example.com"} else repr(found).encode())
        os._exit(0)
    os.close(writing)
    for _ in range(20):
        assert {r.address for r in quillmark.scan_file(tmp_path / "b.gz", decode=True)} == {"bob@example.org"}
    os.waitpid(child, 0)
    assert os.read(reading, 4096) == b"ok"


def scan_threads():
    """The threads of this process."""
    return len(os.listdir("/proc/self/task"))


def test_the_first_record_comes_while_the_file_is_still_being_written(tmp_path):
    fifo = tmp_path / "slow.fifo"
    os.mkfifo(fifo)
    # More than the scan reads at once, so that it scans what came before the rest does.
    head = b"ann@example.com\n" + b"\n" * (6 << 20)
    tail = b"zed@example.org\n"
    first_read = threading.Event()
    writer_saw_it = []

    def write():
        with open(fifo, "wb") as stream:
            stream.write(head)
            stream.flush()
            writer_saw_it.append(first_read.wait(timeout=120))
            stream.write(tail)

    writer = threading.Thread(target=write)
    writer.start()
    records = quillmark.scan_file(fifo)
    first = next(records)
    first_read.set()
    rest = list(records)
    writer.join()
    assert writer_saw_it == [True]
    (tmp_path / "same.txt").write_bytes(head + tail)
    _, output, _ = run_scan("--json", str(tmp_path / "same.txt"))
    assert [first, *rest] == [record[1:] for record in json_records(output)]


LET_GO_CASES = ["closed after its first record", "dropped after its first record", "dropped before reading"]


@pytest.mark.parametrize("let_go", LET_GO_CASES)
def test_a_scan_let_go_early_stops_and_ends_its_thread(tmp_path, let_go):
    # Many more records than the scan hands over ahead of its reader: it waits for the reader.
    (tmp_path / "many.txt").write_bytes(b"".join(b"u%d@example.com\n" % i for i in range(300000)))
    before = scan_threads()
    records = quillmark.scan_file(tmp_path / "many.txt")
    assert scan_threads() == before + 1
    if let_go != "dropped before reading":
        assert next(records) == ("", 0, "u0@example.com")
    if let_go == "closed after its first record":
        records.close()
    else:
        del records
    assert scan_threads() == before


def test_records_and_warnings_come_in_the_order_they_were_found(tmp_path):
    cut = gzip.compress(b"".join(b"k%d@example.com\n" % i for i in range(40000)), mtime=0)
    members = [("a.txt", b"".join(b"a%d@example.com\n" % i for i in range(20000))), ("b.gz", cut[: len(cut) // 2]),
               ("c.txt", b"".join(b"c%d@example.com\n" % i for i in range(20000)))]
    (tmp_path / "m.zip").write_bytes(zipped(members))
    seen = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for record in quillmark.scan_file(tmp_path / "m.zip", decode=True):
            seen.append((len(caught), record))
    assert [w.category for w in caught] == [quillmark.DamagedWarning]
    # The damage of b.gz is told after a.txt's records and before c.txt's.
    assert {warned for warned, record in seen if record.place == "a.txt"} == {0}
    assert {warned for warned, record in seen if record.place == "c.txt"} == {1}
    _, output, _ = run_scan("-z", "--json", str(tmp_path / "m.zip"))
    assert [record for _, record in seen] == [r[1:] for r in json_records(output)]
