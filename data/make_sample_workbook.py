#!/usr/bin/python3
"""Writes a small sample workbook (sales.xlsx: a Sales sheet with a named range Top, and a
hidden Notes sheet), the same data as XML (sales.xml) and a style sheet that turns
attribute-style XML into records (people.xml, people.xsl) into the folder given (default
the current one), for the README's examples."""
import datetime
import os
import sys

import openpyxl
from openpyxl.workbook.defined_name import DefinedName

out = sys.argv[1] if len(sys.argv) > 1 else "."
os.makedirs(out, exist_ok=True)
rows = [(1, "Ann", 1234.5, datetime.date(2024, 1, 31)), (2, "Bob", 99.999, datetime.date(2024, 2, 29)),
        (3, "Chloé", -5, datetime.date(2024, 3, 1)), (4, "Dmitri", 0.125, datetime.date(2024, 4, 30))]

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sales"
ws.append(["id", "customer", "amount", "day"])
for r in rows:
    ws.append(list(r))
for row in ws.iter_rows(min_row=2):
    row[2].number_format = "#,##0.00"
    row[3].number_format = "yyyy-mm-dd"
wb.defined_names.append(DefinedName("Top", attr_text="Sales!$B$2:$C$3"))
notes = wb.create_sheet("Notes")
notes.append(["made by make_sample_workbook.py"])
notes.sheet_state = "hidden"
wb.save(os.path.join(out, "sales.xlsx"))

with open(os.path.join(out, "sales.xml"), "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<export>\n  <sales>\n')
    for i, name, amount, day in rows:
        f.write("    <sale>\n      <id>%d</id>\n      <customer>%s</customer>\n      <amount>%s</amount>\n"
                "      <day>%s</day>\n    </sale>\n" % (i, name, amount, day.isoformat()))
    f.write("  </sales>\n</export>\n")

with open(os.path.join(out, "people.xml"), "w", encoding="utf-8") as f:
    f.write('<people><person name="Ann" city="Oslo"/><person name="Bob" city="Lyon"/></people>\n')
with open(os.path.join(out, "people.xsl"), "w", encoding="utf-8") as f:
    f.write('<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">\n'
            '  <xsl:template match="/"><rows><xsl:for-each select="people/person">\n'
            '    <row><name><xsl:value-of select="@name"/></name><city><xsl:value-of select="@city"/></city></row>\n'
            '  </xsl:for-each></rows></xsl:template>\n</xsl:stylesheet>\n')
