#!/usr/bin/python3
"""Writes the conversion benchmark's workbook: a title row and ROWS rows of 8 columns
(numbers, texts and dates, some with number formats), with python3-xlwt from Debian.
Usage: make_sheet.py PATH ROWS [FIRST]; FIRST (1 unless given) is the number whose values
the first row holds, so that sheets made from different numbers differ in every row."""
import datetime
import sys
import xlwt

path, rows = sys.argv[1], int(sys.argv[2])
first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Data")
titles = ["Id", "Name", "City", "Amount", "Price", "Ordered", "Shipped", "Note"]
for c, t in enumerate(titles):
    ws.write(0, c, t)
money = xlwt.easyxf(num_format_str="#,##0.00")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
stamp = xlwt.easyxf(num_format_str="M/D/YY h:mm")
cities = ["Lisboa", "Zürich", "Kraków", "Oslo", "Nagoya", "Québec", "Austin"]
base = datetime.date(2020, 1, 1)
for row in range(1, rows + 1):
    r = row + first - 1
    ws.write(row, 0, r)
    ws.write(row, 1, f"Customer {r:06d}")
    ws.write(row, 2, cities[r % len(cities)])
    ws.write(row, 3, (r * 37) % 1000)
    ws.write(row, 4, (r * 7919 % 100000) / 100.0, money)
    ws.write(row, 5, base + datetime.timedelta(days=r % 2000), date)
    ws.write(row, 6, datetime.datetime(2021, 1, 1) + datetime.timedelta(minutes=r * 13), stamp)
    ws.write(row, 7, f"note {r % 97} with 'quotes' and \\ back" if r % 5 == 0 else "")
wb.save(path)
