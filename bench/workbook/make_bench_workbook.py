#!/usr/bin/python3
# Writes the benchmark workbook: 60,000 rows by 8 columns of numbers, texts and dates in
# several number formats (Excel 97 format, written with python3-xlwt).
import sys
import xlwt

out = sys.argv[1]
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Data')
date = xlwt.easyxf(num_format_str='yyyy-mm-dd')
stamp = xlwt.easyxf(num_format_str='m/d/yyyy h:mm')
money = xlwt.easyxf(num_format_str='#,##0.00')
percent = xlwt.easyxf(num_format_str='0.0%')
cities = ['Zürich', 'Łódź', 'Reykjavík', 'Porto', 'Tallinn', 'Kraków', 'Sevilla', 'Turku']
for r in range(60000):
    sheet.write(r, 0, r + 1)
    sheet.write(r, 1, (r * 7919 % 100003) / 7.0)
    sheet.write(r, 2, 'Customer %d' % (r % 5000))
    sheet.write(r, 3, 36526 + r % 9000, date)
    sheet.write(r, 4, (r * 104729 % 1000003) / 100.0, money)
    sheet.write(r, 5, cities[r % len(cities)])
    sheet.write(r, 6, 40000 + r / 97.0, stamp)
    sheet.write(r, 7, (r % 1000) / 1000.0, percent)
book.save(out)
