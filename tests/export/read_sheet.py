"""Prints the cells of an .xls workbook's first sheet as python3-xlrd reads them, as JSON in
read_workbook.py's shape: the sheet's title, then one list per row of [kind, value, number
format] triples, kind "number", "text", "date", "time" or "empty"."""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)


def cell(c):
    fmt = book.format_map[book.xf_list[c.xf_index].format_key].format_str
    if c.ctype == xlrd.XL_CELL_EMPTY or c.ctype == xlrd.XL_CELL_BLANK:
        return ["empty", "", ""]
    if c.ctype == xlrd.XL_CELL_DATE:
        if c.value < 1:
            return ["time", xlrd.xldate.xldate_as_datetime(c.value, book.datemode).time().isoformat(), fmt]
        return ["date", xlrd.xldate.xldate_as_datetime(c.value, book.datemode).isoformat(sep=" "), fmt]
    if c.ctype == xlrd.XL_CELL_NUMBER:
        return ["number", int(c.value) if c.value.is_integer() else c.value, fmt]
    return ["text", c.value, fmt]


rows = [[cell(c) for c in sheet.row(r)] for r in range(sheet.nrows)]
json.dump({"title": sheet.name, "rows": rows}, sys.stdout)
