#!/usr/bin/python3
"""Writes the .ods twin of xlsx_bench's workbook: the same 60,000 rows by 8 columns (or as many
rows as the second argument says), values and number formats, laid out the way LibreOffice saves a sheet (each cell's value, its type and
the text it shows). Standard library only, so that no office suite is needed."""
import datetime
import decimal
import sys
import zipfile

MIME = 'application/vnd.oasis.opendocument.spreadsheet'
ROWS = 60000
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" '
      'office:version="1.3"')

MANIFEST = f'''<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="{MIME}"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
'''

STYLES = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document-styles {NS}><office:styles>
<style:default-style style:family="table-cell"/>
<style:style style:name="Default" style:family="table-cell"/>
</office:styles></office:document-styles>
'''

# The .xlsx's two formats, #,##0.00 and m/d/yyyy, as data styles; the other columns are General.
HEAD = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document-content {NS}><office:automatic-styles>
<style:style style:name="co1" style:family="table-column"><style:table-column-properties fo:break-before="auto" style:column-width="0.889in"/></style:style>
<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="0.178in" fo:break-before="auto" style:use-optimal-row-height="true"/></style:style>
<number:number-style style:name="N4"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<number:date-style style:name="N36" number:automatic-order="true"><number:month/><number:text>/</number:text><number:day/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N4"/>
<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N36"/>
</office:automatic-styles><office:body><office:spreadsheet>
<table:table table:name="Data"><table:table-column table:style-name="co1" table:number-columns-repeated="8" table:default-cell-style-name="Default"/>
'''
TAIL = '</table:table></office:spreadsheet></office:body></office:document-content>\n'

EPOCH = datetime.date(1899, 12, 30)  # day 0 of the serial numbers the .xlsx holds


def text(s):
    return f'<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>{s}</text:p></table:table-cell>'


def number(v, shown, style=''):
    style = f' table:style-name="{style}"' if style else ''
    return (f'<table:table-cell{style} office:value-type="float" office:value="{v!r}" calcext:value-type="float">'
            f'<text:p>{shown}</text:p></table:table-cell>')


def general(v):
    # Fifteen significant digits, exponent below 1e-4, as the standard format shows a number.
    return ('%.15g' % v).replace('e', 'E')


def money(v):
    d = decimal.Decimal(repr(v)).quantize(decimal.Decimal('0.01'), decimal.ROUND_HALF_UP)
    return format(d, ',.2f')


def day(serial):
    d = EPOCH + datetime.timedelta(days=serial)
    return (f'<table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="{d.isoformat()}" '
            f'calcext:value-type="date"><text:p>{d.month}/{d.day}/{d.year}</text:p></table:table-cell>')


def row(cells):
    return '<table:table-row table:style-name="ro1">' + ''.join(cells) + '</table:table-row>\n'


def main(out, rows=ROWS):
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        # First and stored, so that the type can be read at a fixed offset.
        z.writestr(zipfile.ZipInfo('mimetype'), MIME, zipfile.ZIP_STORED)
        z.writestr('META-INF/manifest.xml', MANIFEST)
        z.writestr('styles.xml', STYLES)
        with z.open('content.xml', 'w') as f:
            f.write(HEAD.encode())
            titles = ['Id', 'Name', 'Amount', 'Ratio', 'Day', 'City', 'Count', 'Note']
            f.write(row(text(t) for t in titles).encode())
            for r in range(1, rows + 1):
                amount, ratio = r * 12.345, 1.0 / r
                f.write(row([
                    number(r, r),
                    text(f'Customer {r}'),
                    number(amount, money(amount), 'ce1'),
                    number(ratio, general(ratio)),
                    day(40000 + r % 3000),
                    text('Köln' if r % 3 else 'Zürich'),
                    number(r % 97, r % 97),
                    text(f'note number {r * 7}'),
                ]).encode())
            f.write(TAIL.encode())


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else ROWS)
