#!/usr/bin/python3
"""Times two whole commands on the same workbook, median of five runs each: vardelo-sheet
writing the active sheet as CSV to standard output, and python3-xlrd opening the workbook and
reading every cell's value; prints both and the ratio of their times."""
import statistics
import subprocess
import sys
import time

sheet_tool, xlrd_script, workbook = sys.argv[1:4]


def median_seconds(command):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


ours = median_seconds([sheet_tool, workbook])
peer = median_seconds(["/usr/bin/python3", xlrd_script, workbook])
print("whole commands on %s, medians of 5 runs" % workbook)
print("vardelo-sheet, CSV to standard output: %8.3f s" % ours)
print("python3-xlrd reading every value:      %8.3f s" % peer)
print("ratio (xlrd / vardelo-sheet time): %.1fx  (target at least 20x)%s"
      % (peer / ours, "" if peer / ours >= 20 else " NOT MET"))
