#!/usr/bin/python3
"""Prints a workbook's first sheet as JSON, read by an independent reader:
xlrd for .xls, openpyxl for anything else."""
import json
import re
import sys


def unescape(value):
    # Office Open XML escapes control characters in cell text as _xHHHH_;
    # Excel reads them back as the characters, openpyxl leaves them as written.
    if isinstance(value, str):
        return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)
    return value


name = sys.argv[1]
if name.lower().endswith(".xls"):
    import xlrd
    book = xlrd.open_workbook(name)
    sheet = book.sheet_by_index(0)
    rows = [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
    title = sheet.name
else:
    import openpyxl
    book = openpyxl.load_workbook(name)
    sheet = book.worksheets[0]
    rows = [[("" if v is None else unescape(v)) for v in row] for row in sheet.iter_rows(values_only=True)]
    title = sheet.title
json.dump({"sheet": title, "rows": rows}, sys.stdout, ensure_ascii=True)
