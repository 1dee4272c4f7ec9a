#!/usr/bin/python3
# The peer's side of the benchmark: python3-xlrd opens the workbook and reads every cell's
# raw value; prints the seconds it took and the number of cells.
import sys
import time
import xlrd

start = time.perf_counter()
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
cells = 0
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        sheet.cell_value(r, c)
        cells += 1
print('%.6f %d' % (time.perf_counter() - start, cells))
