#!/usr/bin/python3
"""Prints a workbook's first sheet as JSON, read by independent readers:
xlrd for .xls; for anything else openpyxl, with each text cell taken from the
sheet's XML and its _xHHHH_ escapes undone in one pass, as the format says
(openpyxl undoes only _x005F_, so it can't tell a literal "_x000D_" from a CR).
With --sheets first, prints every sheet's name, number of rows, first two
rows and last row instead, reading large workbooks in the readers' fast modes."""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def unescape(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def shared_string_cells(name):
    """{(row, column): text} of the first sheet's shared-string cells."""
    from openpyxl.utils.cell import coordinate_to_tuple
    with zipfile.ZipFile(name) as archive:
        strings = []
        if "xl/sharedStrings.xml" in archive.namelist():
            table = ET.fromstring(archive.read("xl/sharedStrings.xml"))
            strings = ["".join(t.text or "" for t in si.iter(MAIN + "t")) for si in table.iter(MAIN + "si")]
        sheet = ET.fromstring(archive.read("xl/worksheets/sheet1.xml"))
    return {coordinate_to_tuple(c.get("r")): unescape(strings[int(c.find(MAIN + "v").text)])
            for c in sheet.iter(MAIN + "c") if c.get("t") == "s"}


def sheet_summaries(name):
    summaries = []
    if name.lower().endswith(".xls"):
        import xlrd
        for sheet in xlrd.open_workbook(name, on_demand=True).sheets():
            rows = [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
            summaries.append({"sheet": sheet.name, "rows": len(rows), "head": rows[:2], "last": rows[-1:]})
    else:
        import openpyxl
        book = openpyxl.load_workbook(name, read_only=True)
        for sheet in book.worksheets:
            rows = [["" if v is None else v for v in row] for row in sheet.iter_rows(values_only=True)]
            summaries.append({"sheet": sheet.title, "rows": len(rows), "head": rows[:2], "last": rows[-1:]})
    return summaries


if sys.argv[1] == "--sheets":
    json.dump(sheet_summaries(sys.argv[2]), sys.stdout, ensure_ascii=True)
    sys.exit(0)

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
    texts = shared_string_cells(name)
    rows = [[texts.get((cell.row, cell.column), "" if cell.value is None else cell.value) for cell in row]
            for row in sheet.iter_rows()]
    title = sheet.title
json.dump({"sheet": title, "rows": rows}, sys.stdout, ensure_ascii=True)
