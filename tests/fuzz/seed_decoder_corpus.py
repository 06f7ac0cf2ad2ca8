#!/usr/bin/env python3
"""Writes small seeds for the decoder fuzzer: a container of each kind."""
import base64
import bz2
import gzip
import io
import lzma
import sys
import tarfile
import zipfile
import zlib
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
letter = b"To: erin@example.com\nCc: frank@example.org\n"

zipped = io.BytesIO()
with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", letter)
    z.writestr("b/wide.txt", letter.decode().encode("utf-16"))
tarred = io.BytesIO()
with tarfile.open(fileobj=tarred, mode="w") as t:
    info = tarfile.TarInfo("a.txt")
    info.size = len(letter)
    t.addfile(info, io.BytesIO(letter))
flate = zlib.compress(letter)
pdf = (b"%PDF-1.4\n1 0 obj\n<< /Length " + str(len(flate)).encode() + b" /Filter /FlateDecode >>\nstream\n"
       + flate + b"\nendstream\nendobj\n% henry@example.com\n")
mail = (b"From: ann@example.com\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=X\n\n"
        b"--X\nContent-Transfer-Encoding: quoted-printable\n\nqp=40example.com soft=\nbreak@example.org\n"
        b"--X\nContent-Transfer-Encoding: base64\n\n" + base64.encodebytes(letter) + b"--X--\n")
seeds = {
    "eml": mail,
    "mbox": b"From ann@example.com Mon Jan  1 00:00:00 2024\n" + mail,
    "zip": zipped.getvalue(),
    "tar": tarred.getvalue(),
    "tar.gz": gzip.compress(tarred.getvalue()),
    "gz.gz": gzip.compress(gzip.compress(letter)),
    "bz2": bz2.compress(letter),
    "xz": lzma.compress(letter),
    "pdf": pdf,
    "utf16": letter.decode().encode("utf-16-be"),
}
for name, data in seeds.items():
    (out / ("seed-" + name)).write_bytes(data)
