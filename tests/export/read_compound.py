#!/usr/bin/python3
"""Reads one stream of a compound document with two independent readers,
olefile and xlrd's compdoc, and prints for each whether it holds exactly the
bytes of EXPECTED, then whatever either reader warned about.
Usage: read_compound.py DOCUMENT STREAM EXPECTED"""
import io
import sys
import warnings

import olefile
from xlrd import compdoc

document, stream, expected_file = sys.argv[1:4]
with open(expected_file, "rb") as f:
    expected = f.read()
with open(document, "rb") as f:
    data = f.read()

notes = io.StringIO()
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    ole = olefile.OleFileIO(data, raise_defects=olefile.DEFECT_INCORRECT)
    by_olefile = ole.openstream(stream).read()
    for kind, message in ole.parsing_issues:
        notes.write(f"olefile: {kind.__name__}: {message}\n")
by_xlrd = compdoc.CompDoc(data, logfile=notes).get_named_stream(stream)
for warning in caught:
    notes.write(f"olefile: {warning.message}\n")
print("olefile", "same" if by_olefile == expected else f"differs ({len(by_olefile)} bytes)")
print("xlrd", "same" if bytes(by_xlrd or b"") == expected else f"differs ({len(by_xlrd or b'')} bytes)")
sys.stdout.write(notes.getvalue())
