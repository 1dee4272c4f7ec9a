"""Prints the cells of a sheet file as JSON, as python3-xlrd reads them: one list per row of
[kind, value] pairs, kind "text", "number" or "empty"."""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_EMPTY: "empty"}
rows = [[[kinds.get(c.ctype, str(c.ctype)), c.value] for c in sheet.row(r)] for r in range(sheet.nrows)]
json.dump(rows, sys.stdout)
