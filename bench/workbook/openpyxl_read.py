"""Times python3-openpyxl (read-only mode) opening a workbook and reading every value of its
first sheet; prints the seconds, the number of cells and the inflated size of that sheet's XML."""
import sys
import time
import zipfile

import openpyxl

path = sys.argv[1]
start = time.perf_counter()
book = openpyxl.load_workbook(path, read_only=True)
cells = 0
for row in book.worksheets[0].iter_rows(values_only=True):
    for value in row:
        cells += 1
seconds = time.perf_counter() - start
with zipfile.ZipFile(path) as z:
    inflated = z.getinfo("xl/worksheets/sheet1.xml").file_size
print(seconds, cells, inflated)
