#!/usr/bin/python3
"""Writes an .xlsx of a title row and ROWS rows of 8 columns (numbers, texts, dates), with
python3-openpyxl from Debian, for runs longer than an .xls sheet holds.
Usage: make_long_sheet.py PATH ROWS"""
import datetime
import sys
from openpyxl import Workbook

path, rows = sys.argv[1], int(sys.argv[2])
wb = Workbook(write_only=True)
ws = wb.create_sheet("Data")
ws.append(["Id", "Name", "City", "Amount", "Price", "Ordered", "Shipped", "Note"])
cities = ["Lisboa", "Zürich", "Kraków", "Oslo", "Nagoya", "Québec", "Austin"]
base = datetime.date(2020, 1, 1)
for r in range(1, rows + 1):
    ws.append([r, f"Customer {r:06d}", cities[r % len(cities)], (r * 37) % 1000, (r * 7919 % 100000) / 100.0,
               base + datetime.timedelta(days=r % 2000), datetime.datetime(2021, 1, 1) + datetime.timedelta(minutes=r * 13),
               "note " * (r % 5)])
wb.save(path)
