"""Prints the cells of an .xlsx workbook's sheet as python3-openpyxl reads them, as JSON: the
sheet's title, then one list per row of [kind, value, number format] triples, kind "number",
"text", "date", "time" or "empty"."""
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]


def cell(c):
    v = c.value
    if v is None:
        return ["empty", "", ""]
    if isinstance(v, datetime.datetime):
        return ["date", v.isoformat(sep=" "), c.number_format]
    if isinstance(v, datetime.time):
        return ["time", v.isoformat(), c.number_format]
    if isinstance(v, (int, float)):
        return ["number", v, c.number_format]
    return ["text", str(v), c.number_format]


rows = [[cell(c) for c in row] for row in sheet.iter_rows()]
json.dump({"title": sheet.title, "rows": rows}, sys.stdout)
